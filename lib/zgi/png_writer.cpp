// Writing a pixmap as a PNG file: indexed with the image's own palette when
// it fits 256 entries, 8-bit RGBA otherwise. The chunks are laid out here and
// the image data is compressed in one piece by libdeflate, which is several
// times faster than zlib at the same ratio. The file is made in memory and
// written in one piece, so a failure never leaves part of a file behind.
#include <libdeflate.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "large_buffer.h"
#include "output.h"
#include "png_chunks.h"
#include "zgi.h"

namespace {

constexpr size_t kMaxPngPalette = 256;
// Bit depths of indexed images, by the number of palette entries they fit.
struct IndexDepth {
  size_t entries;
  int bitDepth;
};
constexpr IndexDepth kIndexDepths[] = {{2, 1}, {4, 2}, {16, 4}, {256, 8}};
constexpr int kByteDepth = 8;  // one sample or index a byte
constexpr uint8_t kOpaque = 255;
constexpr size_t kPaletteEntryBytes = 3;

// IHDR's fields.
constexpr unsigned char kColorTypePalette = 3;
constexpr unsigned char kColorTypeRGBA = 6;
constexpr size_t kIHDRBytes = 13;
constexpr size_t kIHDRBitDepth = 8;
constexpr size_t kIHDRColorType = 9;
// Compression, filter method and interlacing stay 0: deflate, the adaptive
// filter set, no interlacing.

// oFFs: x and y as signed 32-bit numbers, then the unit (0: pixels).
constexpr size_t kOFFsBytes = 9;
constexpr unsigned char kOFFsUnitPixels = 0;

// Filter types, one a row before its bytes.
constexpr unsigned char kFilterNone = 0;
constexpr unsigned char kFilterUp = 2;

// libdeflate levels, chosen by measurement on the benchmark's pictures
// (bench/run): the lowest at which every PNG is no larger than ImageMagick's
// of the same picture. Indexed: level 4 leaves drawn pictures up to 14%
// larger; 5 keeps them under (0.85 to 0.91) and takes 0.88 times the time
// of 6. RGBA: 5 leaves the alpha-rich picture 0.994 of ImageMagick's, too
// close to call; 6 makes it 0.98. Palette indices do not predict one
// another, so they are stored unfiltered; RGBA rows are filtered against
// the row above, which on photo-like and drawn pictures does as well as a
// choice a row and costs a subtraction a byte.
constexpr int kIndexedLevel = 5;
constexpr int kRGBALevel = 6;

constexpr char kCommentKeyword[] = "Comment";
// A provisional index that marks a blank pixel.
constexpr uint32_t kBlankIndex = UINT32_MAX;

// Slots of the table from pixel values to palette entries: a power of two
// above four times the most entries the table holds (256 of the image's
// own and 257 further values before RGBA is certain).
constexpr size_t kTableBits = 11;
constexpr size_t kTableSlots = size_t{1} << kTableBits;
constexpr uint32_t kHashFactor = 0x9E3779B1u;  // Fibonacci hashing

// A pixel as one number, the same on every host.
inline uint32_t PixelKey(const uint8_t* rgba) {
  return static_cast<uint32_t>(rgba[0]) << 24 | static_cast<uint32_t>(rgba[1]) << 16 |
         static_cast<uint32_t>(rgba[2]) << 8 | rgba[3];
}

// Pixel values to palette entries, with open addressing: far faster than a
// node-based map for a look-up a pixel.
class EntryTable {
 public:
  EntryTable() : keys_(kTableSlots), entries_(kTableSlots, kEmpty) {}
  // The entry of `key`, or kBlankIndex when it has none.
  uint32_t Find(uint32_t key) const {
    for (size_t slot = Slot(key);; slot = (slot + 1) & (kTableSlots - 1)) {
      if (entries_[slot] == kEmpty) return kBlankIndex;
      if (keys_[slot] == key) return entries_[slot];
    }
  }
  // Adds `key` unless it is there (the first entry of a value serves).
  void Add(uint32_t key, uint32_t entry) {
    size_t slot = Slot(key);
    while (entries_[slot] != kEmpty) {
      if (keys_[slot] == key) return;
      slot = (slot + 1) & (kTableSlots - 1);
    }
    keys_[slot] = key;
    entries_[slot] = entry;
  }

 private:
  static constexpr uint32_t kEmpty = kBlankIndex - 1;
  static size_t Slot(uint32_t key) { return (key * kHashFactor) >> (32 - kTableBits); }
  std::vector<uint32_t> keys_;
  std::vector<uint32_t> entries_;
};

// Bytes from malloc or calloc, freed with free. The large buffers come from
// QRVAllocateLargeZeroed: fewer page faults, and fresh memory is zero
// without a pass over it.
struct FreeBytes {
  void operator()(void* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<uint8_t[], FreeBytes>;

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// The image data before compression: each row's filter type, then its
// bytes.
struct Scanlines {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  MallocBytes owned;  // empty when the bytes are the pixmap's own buffer
};

// The palette of the indexed form, and how pixel values find its entries:
// the table gives a provisional number (the pixmap's entries, then further
// values in the order met), `finalIndex` its entry.
struct Indexed {
  std::vector<uint8_t> colors;  // 3 bytes an entry
  std::vector<uint8_t> alphas;  // one an entry
  EntryTable provisionalOf;
  std::vector<uint32_t> finalIndex;
  uint32_t blankIndex = 0;  // the entry of a pixel value outside the table
  size_t entries() const { return alphas.size(); }
};

// While the palette is found, each pixel's provisional number is kept as a
// byte of the scanlines when it fits one; a blank pixel's code is the last,
// which is also number 255's.
constexpr unsigned kBlankCode = 255;

// What the pass over the pixels found.
enum class Palette { kFits, kTooMany, kNoMemory };

// A look-up's answer that stops the pass.
constexpr unsigned kStop = 256;

// The scanlines of the indexed form, one index a byte, unfiltered, with
// each pixel's index through the look-up `indexOf` (pixel value to byte,
// or kStop); the last look-up is kept, as neighbours often share a value.
// False when a look-up stopped the pass.
template <typename IndexOf>
bool LayIndexRows(const RGBA_Pixmap8& pixmap, Scanlines& lines, IndexOf indexOf) {
  const size_t width = static_cast<size_t>(pixmap.width);
  const size_t height = static_cast<size_t>(pixmap.height);
  const uint8_t* p = pixmap.pixels;
  uint32_t lastKey = PixelKey(p);
  unsigned lastCode = indexOf(lastKey);
  if (lastCode == kStop) return false;
  for (size_t y = 0; y < height; ++y) {
    uint8_t* row = lines.bytes + y * (width + 1);
    row[0] = kFilterNone;
    ++row;
    for (size_t x = 0; x < width; ++x, p += ZGI_RGBA_SIZE) {
      const uint32_t key = PixelKey(p);
      if (key != lastKey) {
        lastKey = key;
        lastCode = indexOf(key);
        if (lastCode == kStop) return false;
      }
      row[x] = static_cast<uint8_t>(lastCode);
    }
  }
  return true;
}

// Finds the palette by the rule in zgi.h in one pass over the pixels, which
// also lays out the scanlines of the indexed form. kTooMany when the
// palette needs more than 256 entries (RGBA); the scanlines are then
// dropped.
Palette IndexPixels(const RGBA_Pixmap8& pixmap, Indexed& indexed, Scanlines& lines) {
  const size_t own = pixmap.paletteCount < kMaxPngPalette ? pixmap.paletteCount : kMaxPngPalette;
  lines.size = (static_cast<size_t>(pixmap.width) + 1) * static_cast<size_t>(pixmap.height);
  lines.owned.reset(static_cast<uint8_t*>(QRVAllocateLargeZeroed(lines.size)));
  if (lines.owned == nullptr) return Palette::kNoMemory;
  lines.bytes = lines.owned.get();

  // Provisional numbering: the pixmap's entries, then further pixel values.
  std::vector<uint32_t> values;
  for (size_t e = 0; e < own; ++e) {
    const uint32_t key = PixelKey(pixmap.palette + e * ZGI_RGBA_SIZE);
    values.push_back(key);
    indexed.provisionalOf.Add(key, static_cast<uint32_t>(e));
  }
  std::vector<bool> used(own, false);
  bool blanks = false;
  bool overflow = false;  // some number did not fit its byte
  bool lastNumber = false;  // number 255 was met
  size_t extras = 0;
  const bool laid = LayIndexRows(pixmap, lines, [&](uint32_t key) -> unsigned {
    uint32_t index = indexed.provisionalOf.Find(key);
    if (index == kBlankIndex && key != 0) {
      // More further values than a palette holds: RGBA whatever is dropped.
      if (++extras > kMaxPngPalette) return kStop;
      index = static_cast<uint32_t>(values.size());
      values.push_back(key);
      indexed.provisionalOf.Add(key, index);
    }
    if (index == kBlankIndex) {
      blanks = true;
      return kBlankCode;
    }
    if (index < own) used[index] = true;
    overflow |= index > kBlankCode;
    lastNumber |= index == kBlankCode;
    return index <= kBlankCode ? index : kBlankCode;
  });
  if (!laid) {
    lines = Scanlines();
    return Palette::kTooMany;
  }

  // Final numbering: every entry while they fit, else only the used ones.
  const size_t total = values.size() + (blanks ? 1 : 0);
  const bool dropUnused = total > kMaxPngPalette;
  indexed.finalIndex.assign(values.size(), 0);
  size_t count = 0;
  for (size_t v = 0; v < values.size(); ++v) {
    if (dropUnused && v < own && !used[v]) continue;
    indexed.finalIndex[v] = static_cast<uint32_t>(count++);
    const uint32_t key = values[v];
    indexed.colors.push_back(static_cast<uint8_t>(key >> 24));
    indexed.colors.push_back(static_cast<uint8_t>(key >> 16 & 0xFF));
    indexed.colors.push_back(static_cast<uint8_t>(key >> 8 & 0xFF));
    indexed.alphas.push_back(static_cast<uint8_t>(key & 0xFF));
  }
  indexed.blankIndex = static_cast<uint32_t>(count);
  if (blanks) {
    indexed.colors.insert(indexed.colors.end(), kPaletteEntryBytes, 0);
    indexed.alphas.push_back(0);
  }
  if (indexed.entries() > kMaxPngPalette) {
    lines = Scanlines();
    return Palette::kTooMany;
  }

  // Blanks and number 255 share their code.
  overflow |= blanks && lastNumber;
  if (overflow) {
    // Numbers past a byte: each pixel looked up again, to its entry.
    LayIndexRows(pixmap, lines, [&](uint32_t key) -> unsigned {
      const uint32_t found = indexed.provisionalOf.Find(key);
      return found == kBlankIndex ? indexed.blankIndex : indexed.finalIndex[found];
    });
    return Palette::kFits;
  }
  // Otherwise the codes become entries through a table, unless each code
  // that occurs already is its entry.
  uint8_t entryOf[kMaxPngPalette];
  bool same = true;
  for (size_t c = 0; c < kMaxPngPalette; ++c) {
    const bool isBlank = c == kBlankCode && blanks;
    const bool isValue = c < values.size() && !isBlank;
    entryOf[c] = static_cast<uint8_t>(isValue ? indexed.finalIndex[c] : indexed.blankIndex);
    if ((isValue || isBlank) && entryOf[c] != c) same = false;
  }
  if (!same) {
    const size_t width = static_cast<size_t>(pixmap.width);
    for (size_t y = 0; y < static_cast<size_t>(pixmap.height); ++y) {
      uint8_t* row = lines.bytes + y * (width + 1) + 1;
      for (size_t x = 0; x < width; ++x) row[x] = entryOf[row[x]];
    }
  }
  return Palette::kFits;
}

// Packs rows of one index a byte to `bitDepth` bits an index, most
// significant first, in place: no packed row is longer than before.
void PackRows(Scanlines& lines, size_t width, size_t height, int bitDepth) {
  if (bitDepth == kByteDepth) return;
  const size_t rowBytes = (width * static_cast<size_t>(bitDepth) + kByteDepth - 1) / kByteDepth;
  const size_t perByte = static_cast<size_t>(kByteDepth / bitDepth);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* from = lines.bytes + y * (width + 1);
    uint8_t* to = lines.bytes + y * (rowBytes + 1);
    to[0] = from[0];
    for (size_t b = 0; b < rowBytes; ++b) {
      unsigned packed = 0;
      for (size_t k = 0; k < perByte; ++k) {
        const size_t x = b * perByte + k;
        packed = packed << bitDepth | (x < width ? from[1 + x] : 0u);
      }
      to[1 + b] = static_cast<uint8_t>(packed);
    }
  }
  lines.size = (rowBytes + 1) * height;
}

int IndexBitDepth(size_t entries) {
  for (const IndexDepth& d : kIndexDepths)
    if (entries <= d.entries) return d.bitDepth;
  return kByteDepth;
}

// The comment as a header line carries it: line breaks become spaces.
std::string CommentText(const char* comment) {
  std::string text = comment;
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}


// Row `y` of RGBA filtered against row `y - 1` (none for the first row)
// into `out`, `rowBytes` bytes.
inline void FilterUp(const uint8_t* row, const uint8_t* above, uint8_t* out, size_t rowBytes) {
  if (above == nullptr) {
    std::memcpy(out, row, rowBytes);
    return;
  }
  for (size_t i = 0; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

// RGBA rows filtered against the row above. With `reuse`, the pixel buffer
// itself becomes the scanlines: grown by a byte a row, then filled from the
// last row up, each row moved by its filter bytes after the row above it
// has served; the picture is then gone from the pixmap.
bool FilterRows(RGBA_Pixmap8& pixmap, bool reuse, Scanlines& lines) {
  const size_t width = static_cast<size_t>(pixmap.width);
  const size_t height = static_cast<size_t>(pixmap.height);
  const size_t rowBytes = width * ZGI_RGBA_SIZE;
  lines.size = (rowBytes + 1) * height;
  if (!reuse) {
    lines.owned.reset(static_cast<uint8_t*>(QRVAllocateLargeZeroed(lines.size)));
    if (lines.owned == nullptr) return false;
    lines.bytes = lines.owned.get();
    for (size_t y = 0; y < height; ++y) {
      uint8_t* out = lines.bytes + y * (rowBytes + 1);
      const uint8_t* row = pixmap.pixels + y * rowBytes;
      out[0] = y == 0 ? kFilterNone : kFilterUp;
      FilterUp(row, y == 0 ? nullptr : row - rowBytes, out + 1, rowBytes);
    }
    return true;
  }
  void* grown = std::realloc(pixmap.pixels, lines.size);
  if (grown == nullptr) return false;
  pixmap.pixels = static_cast<uint8_t*>(grown);
  pixmap.pixelBytes = 0;  // no longer a picture
  lines.bytes = pixmap.pixels;
  std::vector<uint8_t> filtered(rowBytes);
  for (size_t y = height; y-- > 0;) {
    const uint8_t* row = lines.bytes + y * rowBytes;
    FilterUp(row, y == 0 ? nullptr : row - rowBytes, filtered.data(), rowBytes);
    uint8_t* out = lines.bytes + y * (rowBytes + 1);
    out[0] = y == 0 ? kFilterNone : kFilterUp;
    std::memcpy(out + 1, filtered.data(), rowBytes);
  }
  return true;
}

// The chunks before the image data.
std::string HeadChunks(const RGBA_Pixmap8& pixmap, const Indexed* indexed, int bitDepth,
                       const char* comment) {
  std::string head(reinterpret_cast<const char*>(kPNGSignature), sizeof kPNGSignature);
  unsigned char ihdr[kIHDRBytes] = {};
  PNGPutUint32(ihdr, static_cast<uint32_t>(pixmap.width));
  PNGPutUint32(ihdr + 4, static_cast<uint32_t>(pixmap.height));
  ihdr[kIHDRBitDepth] = static_cast<unsigned char>(bitDepth);
  ihdr[kIHDRColorType] = indexed != nullptr ? kColorTypePalette : kColorTypeRGBA;
  PNGAppendChunk(head, "IHDR", ihdr, sizeof ihdr);
  if (indexed != nullptr) {
    PNGAppendChunk(head, "PLTE", indexed->colors.data(), indexed->colors.size());
    // tRNS up to the last entry that is not opaque, if any is.
    size_t alphaCount = indexed->alphas.size();
    while (alphaCount > 0 && indexed->alphas[alphaCount - 1] == kOpaque) --alphaCount;
    if (alphaCount > 0) PNGAppendChunk(head, "tRNS", indexed->alphas.data(), alphaCount);
  }
  // The picture's x offset travels in oFFs, which layer-aware editors keep;
  // pictures without one get no chunk, so their files stay as they were.
  if (pixmap.offsetX != 0) {
    unsigned char offs[kOFFsBytes] = {};
    PNGPutUint32(offs, static_cast<uint32_t>(static_cast<int32_t>(pixmap.offsetX)));
    offs[8] = kOFFsUnitPixels;
    PNGAppendChunk(head, "oFFs", offs, sizeof offs);
  }
  const std::string text = std::string(kCommentKeyword, sizeof kCommentKeyword) +
                           CommentText(comment);
  PNGAppendChunk(head, "tEXt", text.data(), text.size());
  return head;
}

// The whole file: the head chunks, one IDAT of the compressed scanlines,
// IEND. The file's buffer is sized by the compressor's bound; only what is
// written of it is touched.
bool Assemble(const std::string& head, const Scanlines& lines, int level, MallocBytes& file,
              size_t& size, std::string& problem) {
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
      libdeflate_alloc_compressor(level));
  if (compressor == nullptr) {
    problem = "out of memory";
    return false;
  }
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), lines.size);
  const size_t idatAt = head.size();
  const size_t dataAt = idatAt + kPNGChunkLengthBytes + kPNGChunkTypeBytes;
  const size_t capacity = dataAt + bound + kPNGChunkCRCBytes + kPNGChunkOverhead;
  file.reset(static_cast<uint8_t*>(QRVAllocateLargeZeroed(capacity)));
  if (file == nullptr) {
    problem = "out of memory";
    return false;
  }
  std::memcpy(file.get(), head.data(), head.size());
  const size_t compressed =
      libdeflate_zlib_compress(compressor.get(), lines.bytes, lines.size, file.get() + dataAt, bound);
  if (compressed == 0 || compressed > kPNGMaxChunkData) {
    problem = "the image data does not fit a chunk";
    return false;
  }
  PNGSealChunk(file.get() + idatAt, "IDAT", compressed);
  const size_t iendAt = dataAt + compressed + kPNGChunkCRCBytes;
  PNGSealChunk(file.get() + iendAt, "IEND", 0);
  size = iendAt + kPNGChunkOverhead;
  return true;
}

// Makes the file; with `reuse`, the pixel buffer may serve as work space
// and the pixmap holds no picture afterwards.
bool Encode(RGBA_Pixmap8& pixmap, bool reuse, const char* comment, MallocBytes& file,
            size_t& size) {
  Indexed indexed;
  Scanlines lines;
  const Palette palette = IndexPixels(pixmap, indexed, lines);
  const bool isIndexed = palette == Palette::kFits;
  const int bitDepth = isIndexed ? IndexBitDepth(indexed.entries()) : kByteDepth;
  const std::string head = HeadChunks(pixmap, isIndexed ? &indexed : nullptr, bitDepth, comment);
  bool laid = palette != Palette::kNoMemory;
  if (isIndexed) {
    PackRows(lines, static_cast<size_t>(pixmap.width), static_cast<size_t>(pixmap.height),
             bitDepth);
  } else if (laid) {
    laid = FilterRows(pixmap, reuse, lines);
  }
  std::string problem = "out of memory";
  if (laid && Assemble(head, lines, isIndexed ? kIndexedLevel : kRGBALevel, file, size, problem))
    return true;
  QRVErrLine(std::string("Error writing PNG file for ") + comment + ": " + problem);
  return false;
}

// A container of the library that could not grow, as the user is told of it.
void ReportAllocationFailure(const char* comment) {
  QRVErrLine(std::string("Memory allocation error while writing PNG file for ") + comment);
}

bool CheckSize(const RGBA_Pixmap8& pixmap, const char* comment) {
  uint32_t bytes = 0;
  if (pixmap.width < 1 || pixmap.height < 1 ||
      !ZGIPixelBufferSize(pixmap.width, pixmap.height, bytes) || bytes != pixmap.pixelBytes) {
    QRVErrLine(QRVFormat("Cannot write PNG file for %s: the image is %d x %d pixels.", comment,
                         pixmap.width, pixmap.height));
    return false;
  }
  return true;
}

// Encodes, reporting a failed allocation of the library's containers as
// the other allocation failures are.
bool EncodeReporting(RGBA_Pixmap8& pixmap, bool reuse, const char* comment, MallocBytes& file,
                     size_t& size) {
  if (!CheckSize(pixmap, comment)) return false;
  try {
    return Encode(pixmap, reuse, comment, file, size);
  } catch (const std::exception&) {
    ReportAllocationFailure(comment);
    return false;
  }
}

bool WriteFile(FILE* stream, const MallocBytes& file, size_t size, const char* comment) {
  if (QRVWriteBytes(stream, file.get(), size) != size) {
    QRVErrLine(std::string("Error writing PNG file for ") + comment);
    return false;
  }
  return true;
}

// The file made, as a string.
bool Deliver(const MallocBytes& file, size_t size, const char* comment, std::string& png) {
  try {
    png.assign(reinterpret_cast<const char*>(file.get()), size);
  } catch (const std::exception&) {
    ReportAllocationFailure(comment);
    return false;
  }
  return true;
}

}  // namespace

bool ZGIEncodePNG(const RGBA_Pixmap8& pixmap, const char* comment, std::string& png) {
  // Without reuse the pixmap is only read.
  RGBA_Pixmap8 view = pixmap;
  MallocBytes file;
  size_t size = 0;
  return EncodeReporting(view, false, comment, file, size) && Deliver(file, size, comment, png);
}

bool ZGIEncodePNGReleasing(RGBA_Pixmap8& pixmap, const char* comment, std::string& png) {
  MallocBytes file;
  size_t size = 0;
  const bool made = EncodeReporting(pixmap, true, comment, file, size);
  ZGIReleasePixmap(pixmap);
  return made && Deliver(file, size, comment, png);
}

bool ZGIWritePixmapToPNGFile(FILE* stream, const RGBA_Pixmap8& pixmap, const char* comment) {
  RGBA_Pixmap8 view = pixmap;
  MallocBytes file;
  size_t size = 0;
  return EncodeReporting(view, false, comment, file, size) &&
         WriteFile(stream, file, size, comment);
}

bool ZGIWritePixmapToPNGFileReleasing(FILE* stream, RGBA_Pixmap8& pixmap, const char* comment) {
  MallocBytes file;
  size_t size = 0;
  const bool made = EncodeReporting(pixmap, true, comment, file, size);
  ZGIReleasePixmap(pixmap);
  return made && WriteFile(stream, file, size, comment);
}
