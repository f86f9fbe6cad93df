// The ZGI encoder: maps an RGBA image to 15-bit colours and 5-bit alpha,
// builds the palette (reducing it when there are more than 256 colours), and
// writes the headers, the palette and the rows, all big-endian.
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "quantizer.h"
#include "zgi.h"

namespace {

constexpr size_t kMaxPaletteEntries = 256;
constexpr size_t kColorLevels = 1u << 15;  // distinct 15-bit colours
constexpr uint16_t kColor15Mask = 0x7FFF;  // a palette entry's colour bits
constexpr unsigned kRedShift = 10;
constexpr unsigned kGreenShift = 5;
constexpr uint8_t kOpaqueAlpha5 = 31;
constexpr uint16_t kImageCount = 1;
constexpr size_t kMaxRowBytes = 0xFFFF;  // the row length is 16 bits

std::array<uint8_t, 256> BuildNearestTable() {
  std::array<uint8_t, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int best = 0;
    for (int level = 1; level < 32; ++level) {
      const int d = value - ZGI_5bit_to_8bit[level];
      const int bestD = value - ZGI_5bit_to_8bit[best];
      if (d * d < bestD * bestD) best = level;
    }
    table[value] = static_cast<uint8_t>(best);
  }
  return table;
}

const std::array<uint8_t, 256>& NearestTable() {
  static const std::array<uint8_t, 256> table = BuildNearestTable();
  return table;
}

// A pixel is drawn when its alpha maps to a 5-bit alpha above 0; one that
// maps to 0 would decode invisible anyway, so it is left blank like a pixel
// of alpha 0 and takes no palette entry.
inline bool Visible(const uint8_t* rgba) {
  return NearestTable()[rgba[ZGI_ALPHA_BYTE]] != 0;
}

inline uint16_t Color15(const uint8_t* rgba, const std::array<uint8_t, 256>& nearest) {
  return static_cast<uint16_t>(nearest[rgba[0]] << kRedShift | nearest[rgba[1]] << kGreenShift |
                               nearest[rgba[2]]);
}

void PutBE16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

void PutBE32(std::string& out, uint32_t value) {
  PutBE16(out, static_cast<uint16_t>(value >> 16));
  PutBE16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// Cells of the histogram that the palette reduction works from: 6 bits a
// channel, finer than the palette's 5, so that the reduction sees where in
// its 15-bit cell each colour lies.
constexpr unsigned kCellShift = 2;
constexpr unsigned kCellBits = 6;
constexpr size_t kCells = 1u << (3 * kCellBits);

inline size_t Cell(const uint8_t* rgb) {
  return static_cast<size_t>(rgb[0] >> kCellShift) << (2 * kCellBits) |
         static_cast<size_t>(rgb[1] >> kCellShift) << kCellBits | rgb[2] >> kCellShift;
}

// The colour cells of the visible pixels that `counts` accepts, with the
// sums of their values.
template <typename Counts>
std::vector<ZGIColorBin> ReductionBins(const RGBA_Pixmap8& image, size_t storedRows,
                                       Counts counts) {
  const size_t width = static_cast<size_t>(image.width);
  std::vector<uint32_t> count(kCells, 0);
  std::vector<uint64_t> sum(kCells * 3, 0);
  const uint8_t* p = image.pixels;
  for (size_t i = 0; i < width * storedRows; ++i, p += ZGI_RGBA_SIZE) {
    if (!Visible(p) || !counts(p)) continue;
    const size_t cell = Cell(p);
    ++count[cell];
    for (int c = 0; c < 3; ++c) sum[cell * 3 + c] += p[c];
  }
  std::vector<ZGIColorBin> bins;
  for (size_t cell = 0; cell < kCells; ++cell) {
    if (count[cell] == 0) continue;
    ZGIColorBin bin;
    bin.key = static_cast<uint32_t>(cell);
    bin.count = count[cell];
    for (int c = 0; c < 3; ++c) bin.sum[c] = sum[cell * 3 + c];
    bins.push_back(bin);
  }
  return bins;
}

// Orders the used colours (`palette`, ascending) as the image's own palette
// has them: each at the place of the first entry that maps to it. Colours
// that no entry gives keep their order after those.
void KeepPaletteOrder(const RGBA_Pixmap8& image, const std::vector<bool>& used,
                      std::vector<uint16_t>& palette) {
  const auto& nearest = NearestTable();
  std::vector<bool> placed(kColorLevels, false);
  std::vector<uint16_t> ordered;
  for (uint32_t e = 0; e < image.paletteCount; ++e) {
    const uint16_t color = Color15(image.palette + e * ZGI_RGBA_SIZE, nearest);
    if (!used[color] || placed[color]) continue;
    placed[color] = true;
    ordered.push_back(color);
  }
  for (uint16_t color : palette)
    if (!placed[color]) ordered.push_back(color);
  palette.swap(ordered);
}

// The palette and each stored pixel's entry when the picture replaces a
// reference: the reference's entries first, all of them, in their order (an
// entry the new picture no longer uses keeps its index, which a game may
// cycle or tint); when an indexed picture's palette begins with them, its
// further entries follow, so that its indexes stay as they are; each
// pixel's colour takes the first entry that gives it; new colours follow
// in the order they first appear. Only when that passes 256 entries are
// the new colours reduced into the free entries and every pixel of a new
// colour takes the nearest entry.
void ReferencePalette(const RGBA_Pixmap8& image, const ZGIEncodeReference& reference,
                      size_t storedRows, std::vector<uint16_t>& palette,
                      std::vector<uint8_t>& entryOf, bool& reduced) {
  const auto& nearest = NearestTable();
  const size_t width = static_cast<size_t>(image.width);
  palette = reference.palette;
  bool keepsReference = image.paletteCount >= palette.size() && image.paletteCount > 0;
  for (size_t e = 0; keepsReference && e < palette.size(); ++e)
    keepsReference =
        Color15(image.palette + e * ZGI_RGBA_SIZE, nearest) == (palette[e] & kColor15Mask);
  if (keepsReference) {
    for (size_t e = palette.size(); e < image.paletteCount && e < kMaxPaletteEntries; ++e)
      palette.push_back(Color15(image.palette + e * ZGI_RGBA_SIZE, nearest));
  }
  constexpr int kNone = -1;
  std::vector<int> entryOfColor(kColorLevels, kNone);
  for (size_t e = palette.size(); e-- > 0;)
    entryOfColor[palette[e] & kColor15Mask] = static_cast<int>(e);

  // New colours in the order they first appear.
  std::vector<uint16_t> fresh;
  std::vector<bool> seen(kColorLevels, false);
  const uint8_t* p = image.pixels;
  for (size_t i = 0; i < width * storedRows; ++i, p += ZGI_RGBA_SIZE) {
    if (!Visible(p)) continue;
    const uint16_t color = Color15(p, nearest);
    if (entryOfColor[color] != kNone || seen[color]) continue;
    seen[color] = true;
    fresh.push_back(color);
  }
  reduced = palette.size() + fresh.size() > kMaxPaletteEntries;
  if (!reduced) {
    for (uint16_t color : fresh) {
      entryOfColor[color] = static_cast<int>(palette.size());
      palette.push_back(color);
    }
  } else {
    // The pixels of new colours choose the free entries.
    const size_t freeEntries = kMaxPaletteEntries - palette.size();
    if (freeEntries > 0) {
      const std::vector<ZGIColorBin> bins =
          ReductionBins(image, storedRows, [&](const uint8_t* pixel) {
            return entryOfColor[Color15(pixel, nearest)] == kNone;
          });
      std::vector<uint16_t> added;
      std::vector<uint8_t> unused;
      ZGIReducePalette(bins, freeEntries, added, unused);
      palette.insert(palette.end(), added.begin(), added.end());
    }
  }
  entryOf.assign(width * storedRows, 0);
  // Without reduction every colour has its entry; with it the palette is full.
  std::unique_ptr<ZGINearestColor> matcher;
  if (reduced) matcher = std::make_unique<ZGINearestColor>(palette);
  p = image.pixels;
  for (size_t i = 0; i < entryOf.size(); ++i, p += ZGI_RGBA_SIZE) {
    if (!Visible(p)) continue;
    const int entry = entryOfColor[Color15(p, nearest)];
    entryOf[i] = entry != kNone ? static_cast<uint8_t>(entry) : matcher->Find(p, 0);
  }
}

bool Encode(const RGBA_Pixmap8& image, const ZGIEncodeReference* reference, std::string& zgi,
            ZGIEncodeStats& stats) {
  const auto& nearest = NearestTable();
  const size_t width = static_cast<size_t>(image.width);
  const size_t height = static_cast<size_t>(image.height);
  const size_t rowBytes = width * ZGI_RGBA_SIZE;

  // Which 15-bit colours the visible pixels use, and where the last visible
  // row is.
  std::vector<bool> used(kColorLevels, false);
  size_t storedRows = 0;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* p = image.pixels + y * rowBytes;
    for (size_t x = 0; x < width; ++x, p += ZGI_RGBA_SIZE) {
      if (!Visible(p)) continue;
      used[Color15(p, nearest)] = true;
      storedRows = y + 1;
    }
  }
  std::vector<uint16_t> palette;
  for (size_t color = 0; color < kColorLevels; ++color)
    if (used[color]) palette.push_back(static_cast<uint16_t>(color));
  const size_t colorCount = palette.size();
  bool reduced = colorCount > kMaxPaletteEntries;
  std::vector<uint8_t> entryOf;  // each stored pixel's entry, row after row, where chosen
  if (reference != nullptr) {
    ReferencePalette(image, *reference, storedRows, palette, entryOf, reduced);
  } else if (!reduced && image.paletteCount > 0) {
    KeepPaletteOrder(image, used, palette);
  }

  // Up to 256 colours: each keeps its own entry, which is also the entry
  // nearest every pixel mapped to it. More: each pixel takes the entry of
  // the reduced palette nearest its own 8-bit colour, and entries that no
  // pixel took are dropped.
  std::vector<uint8_t> indexOf(kColorLevels, 0);
  if (reference != nullptr) {
    // Chosen above.
  } else if (reduced) {
    const std::vector<ZGIColorBin> bins =
        ReductionBins(image, storedRows, [](const uint8_t*) { return true; });
    std::vector<uint8_t> binEntries;
    ZGIReducePalette(bins, kMaxPaletteEntries, palette, binEntries);
    std::vector<uint8_t> cellEntry(kCells, 0);  // the entry nearest each cell's mean
    for (size_t b = 0; b < bins.size(); ++b) cellEntry[bins[b].key] = binEntries[b];

    const ZGINearestColor matcher(palette);
    entryOf.assign(width * storedRows, 0);
    std::vector<bool> entryUsed(palette.size(), false);
    uint8_t lastColor[3] = {0, 0, 0};
    uint8_t lastEntry = matcher.Find(lastColor, 0);
    const uint8_t* p = image.pixels;
    for (size_t i = 0; i < entryOf.size(); ++i, p += ZGI_RGBA_SIZE) {
      if (!Visible(p)) continue;
      // Neighbours often share a colour: the last search is kept.
      if (std::memcmp(p, lastColor, sizeof lastColor) != 0) {
        std::memcpy(lastColor, p, sizeof lastColor);
        lastEntry = matcher.Find(lastColor, cellEntry[Cell(p)]);
      }
      entryOf[i] = lastEntry;
      entryUsed[lastEntry] = true;
    }
    std::vector<uint8_t> renumbered(palette.size(), 0);
    size_t kept = 0;
    for (size_t e = 0; e < palette.size(); ++e) {
      if (!entryUsed[e]) continue;
      renumbered[e] = static_cast<uint8_t>(kept);
      palette[kept++] = palette[e];
    }
    palette.resize(kept);
    for (uint8_t& entry : entryOf) entry = renumbered[entry];
  } else {
    for (size_t i = 0; i < palette.size(); ++i) indexOf[palette[i]] = static_cast<uint8_t>(i);
  }

  std::string out;
  const uint32_t imageOffset =
      static_cast<uint32_t>(ZGI_PALETTE_OFFSET + palette.size() * ZGI_COLOR_ENTRY_SIZE);
  PutBE32(out, ZGI_SIGNATURE);
  PutBE16(out, 0);
  PutBE16(out, kImageCount);
  PutBE32(out, imageOffset);
  PutBE32(out, 0);
  for (uint16_t color : palette) PutBE16(out, color);
  PutBE32(out, 0);
  PutBE16(out, static_cast<uint16_t>(image.width));
  PutBE16(out, static_cast<uint16_t>(image.height));
  PutBE32(out, 0);
  // The reference's offset, else the picture's own (a PNG's oFFs).
  const int16_t offsetX =
      reference != nullptr && reference->offsetX != 0 ? reference->offsetX : image.offsetX;
  PutBE16(out, static_cast<uint16_t>(offsetX));
  PutBE16(out, static_cast<uint16_t>(storedRows));
  PutBE32(out, 0);

  std::vector<ZGIRowPixel> row(width);
  std::string instructions;
  for (size_t y = 0; y < storedRows; ++y) {
    const uint8_t* p = image.pixels + y * rowBytes;
    for (size_t x = 0; x < width; ++x, p += ZGI_RGBA_SIZE) {
      ZGIRowPixel& pixel = row[x];
      if (!Visible(p)) {
        pixel = ZGIRowPixel();
        continue;
      }
      pixel.index = !entryOf.empty() ? entryOf[y * width + x] : indexOf[Color15(p, nearest)];
      pixel.alpha5 = nearest[p[ZGI_ALPHA_BYTE]];
      pixel.kind = pixel.alpha5 == kOpaqueAlpha5 ? ZGIPixelKind::kOpaque : ZGIPixelKind::kAlpha;
    }
    instructions.clear();
    ZGIEncodeRow(row.data(), width, instructions);
    // Cannot happen below 32768 pixels a row (at most two bytes a pixel),
    // but a row length must never wrap.
    if (instructions.size() > kMaxRowBytes) {
      QRVErrLine(QRVFormat("ZGI row %zu would need %zu bytes (at most 65535).", y,
                           instructions.size()));
      return false;
    }
    PutBE16(out, static_cast<uint16_t>(instructions.size()));
    out += instructions;
  }

  zgi.swap(out);
  stats.colorCount = static_cast<uint32_t>(colorCount);
  stats.paletteCount = static_cast<uint32_t>(palette.size());
  stats.reduced = reduced;
  stats.storedRows = static_cast<int16_t>(storedRows);
  return true;
}

}  // namespace

uint8_t ZGINearest5bit(uint8_t value) { return NearestTable()[value]; }

bool ZGIEncodePixmap(const RGBA_Pixmap8& image, std::string& zgi, ZGIEncodeStats& stats) {
  return ZGIEncodePixmap(image, nullptr, zgi, stats);
}

bool ZGIEncodePixmap(const RGBA_Pixmap8& image, const ZGIEncodeReference* reference,
                     std::string& zgi, ZGIEncodeStats& stats) {
  uint32_t bytes = 0;
  if (!ZGIPixelBufferSize(image.width, image.height, bytes) || bytes != image.pixelBytes ||
      (bytes > 0 && image.pixels == nullptr)) {
    QRVErrLine(QRVFormat("Cannot encode an image of %d x %d pixels from %u bytes.", image.width,
                         image.height, static_cast<unsigned>(image.pixelBytes)));
    return false;
  }
  try {
    return Encode(image, reference, zgi, stats);
  } catch (const std::exception&) {
    QRVErrLine("Memory allocation error while encoding ZGI image.");
    return false;
  }
}
