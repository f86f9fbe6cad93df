// The row decoder: draw instructions to RGBA pixels, with checks, warnings
// and an optional step-by-step trace on standard error.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "output.h"
#include "zgi.h"

namespace {

// One line of output, composed in a buffer that is reused from line to line
// (the trace can run to millions of lines).
class Line {
 public:
  Line& Start(const char* text) {
    text_.assign(text);
    return *this;
  }
  Line& Add(const char* text) {
    text_.append(text);
    return *this;
  }
  Line& Dec(long value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, result.ptr);
    return *this;
  }
  Line& Hex(unsigned value) {
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
    text_.append(digits, result.ptr);
    return *this;
  }
  void Print() {
    if (!quiet_) QRVErrLine(text_);
  }
  void SetQuiet(bool quiet) { quiet_ = quiet; }

 private:
  std::string text_;
  bool quiet_ = false;
};

// Where a banded decode puts its rows: a buffer of `rows` rows that goes to
// the sink each time it is full (and once more at the end).
struct Band {
  std::vector<uint8_t> buffer;
  int rows = 0;
  int filled = 0;       // rows in the buffer now
  long emitted = 0;     // rows handed to the sink so far
  const ZGIBandSink* sink = nullptr;
  bool sinkFailed = false;
};

// Writes `count` copies of one RGBA value, two pixels a store.
inline uint8_t* Fill(uint8_t* out, int count, const uint8_t* rgba) {
  uint32_t value;
  std::memcpy(&value, rgba, sizeof value);
  uint64_t pair;
  std::memcpy(&pair, rgba, sizeof value);
  std::memcpy(reinterpret_cast<uint8_t*>(&pair) + sizeof value, rgba, sizeof value);
  int i = 0;
  for (; i + 1 < count; i += 2) std::memcpy(out + i * ZGI_RGBA_SIZE, &pair, sizeof pair);
  if (i < count) std::memcpy(out + i * ZGI_RGBA_SIZE, &value, sizeof value);
  return out + static_cast<size_t>(count) * ZGI_RGBA_SIZE;
}

inline uint8_t* FillTransparent(uint8_t* out, int count) {
  static const uint8_t kTransparent[ZGI_RGBA_SIZE] = {0, 0, 0, 0};
  return Fill(out, count, kTransparent);
}

// The fast paths draw whole blocks of pixels (16 for runs and blanks, 32 for
// lists, which are longer) and let the last block run past the
// instruction's end: the pixels drawn too many lie ahead of the output
// pointer, in the same row or a later one, and are drawn over by what comes
// next (every pixel of the area decoded is written in order). So they need
// this much room ahead, whatever the count (a run draws up to 65, a list up
// to 64).
constexpr int kBlockPixels = 16;
constexpr int kListBlock = 32;
constexpr int kLongestRun = ZGI_COUNT_MASK + 2;
constexpr int kLongestList = ZGI_COUNT_MASK + 1;
constexpr int WholeBlocks(int pixels, int block) { return (pixels + block - 1) / block * block; }
constexpr size_t kAheadBytes =
    std::max(WholeBlocks(kLongestRun, kBlockPixels), WholeBlocks(kLongestList, kListBlock)) * ZGI_RGBA_SIZE;
// The index bytes a fast list reads after its code, whatever its count.
constexpr ptrdiff_t kAheadIndices = WholeBlocks(kLongestList, kListBlock);

// `count` copies of one RGBA value (in memory order), drawn in blocks of 16
// pixels: up to 15 pixels past the count are written too.
inline uint8_t* FillAhead(uint8_t* out, int count, uint32_t rgba) {
  // Both halves hold the same four bytes: the same in either byte order.
  const uint64_t pair = (static_cast<uint64_t>(rgba) << 32) | rgba;
  uint8_t* at = out;
  uint8_t* const stop = out + static_cast<size_t>(count) * ZGI_RGBA_SIZE;
  do {
    for (int i = 0; i < kBlockPixels / 2; ++i) std::memcpy(at + i * sizeof pair, &pair, sizeof pair);
    at += kBlockPixels * ZGI_RGBA_SIZE;
  } while (at < stop);
  return stop;
}

// Bytes of 0xFF then 0: kFirstOf + 32 - m is a mask that keeps the first m
// of 32 bytes.
constexpr uint8_t kFirstOf[2 * kListBlock] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A list of `count` indices drawn through `table` in blocks of 32 pixels
// (up to 31 indices past the count are read and drawn too); returns the
// highest of the `count` indices for the palette check, or 0 when a full
// palette (`checked` false) makes every index good.
template <bool checked>
inline unsigned ListAhead(uint8_t* out, const uint8_t* indices, int count, const uint32_t* table) {
  // Bytes throughout, so that the compiler can take many indices at once.
  uint8_t highest = 0;
  for (int done = 0; done < count; done += kListBlock) {
    const uint8_t* at = indices + done;
    uint8_t* to = out + static_cast<size_t>(done) * ZGI_RGBA_SIZE;
    for (int i = 0; i < kListBlock; ++i) std::memcpy(to + i * ZGI_RGBA_SIZE, &table[at[i]], ZGI_RGBA_SIZE);
    if (!checked) continue;
    const uint8_t* keep = kFirstOf + kListBlock - std::min(kListBlock, count - done);
    for (int i = 0; i < kListBlock; ++i) highest = std::max<uint8_t>(highest, at[i] & keep[i]);
  }
  return highest;
}

// How many of `wanted` pixels still fit in a row of `width` with `colcount`
// written.
inline int Room(int wanted, int colcount, int width) {
  const int room = width - colcount;
  if (room <= 0) return 0;
  return wanted < room ? wanted : room;
}

class Decoder {
 public:
  Decoder(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, Band* band = nullptr, bool quiet = false)
      : pointers_(pointers), pixmap_(pixmap), band_(band) {
    line_.SetQuiet(quiet);
    indices_.SetQuiet(quiet);
  }

  template <bool kTrace>
  bool Run();

 private:
  bool Fail(const char* message) {
    line_.Start(message).Print();
    ClearRest();
    return false;
  }
  bool BadIndex(unsigned index, int row) {
    line_.Start("Color index (").Dec(index).Add(") is larger than palette size in row ").Dec(row).Print();
    ClearRest();
    return false;
  }
  void TooMany(const char* what, int row) {
    line_.Start("ZGI indicated too many ").Add(what).Add(" in row ").Dec(row).Print();
  }
  void CountLine(const char* first, long value, int colcount) {
    line_.Start(first).Dec(value).Add("  colcount: ").Dec(colcount).Add("  pixmap.width ").Dec(pixmap_.width).Print();
  }
  // Pixels not decoded are transparent, whatever the buffer held before.
  void ClearRest() {
    if (band_ != nullptr) {
      ClearRestOfBands();
      return;
    }
    uint8_t* end = pixmap_.pixels + pixmap_.pixelBytes;
    if (out_ != nullptr && out_ < end) std::memset(out_, 0, static_cast<size_t>(end - out_));
  }

  // Banded decoding: the start of the current row, and the end of a row.
  uint8_t* RowStart() const {
    return band_->buffer.data() + static_cast<size_t>(band_->filled) * RowBytes();
  }
  size_t RowBytes() const { return static_cast<size_t>(pixmap_.width) * ZGI_RGBA_SIZE; }
  void EndRow() {
    if (band_ == nullptr) return;
    if (++band_->filled == band_->rows) Emit();
    out_ = RowStart();
  }
  void Emit() {
    if (band_->filled == 0) return;
    if (!band_->sinkFailed && !(*band_->sink)(band_->buffer.data(), static_cast<size_t>(band_->filled)))
      band_->sinkFailed = true;
    band_->emitted += band_->filled;
    band_->filled = 0;
  }
  // After a fault: the current row's rest and every later row transparent.
  void ClearRestOfBands() {
    const long height = ZGIHeight(pointers_) > 0 ? ZGIHeight(pointers_) : 0;
    uint8_t* rowEnd = RowStart() + RowBytes();
    if (out_ < rowEnd) std::memset(out_, 0, static_cast<size_t>(rowEnd - out_));
    bool inRow = out_ != RowStart();
    while (band_->emitted + band_->filled < height) {
      if (!inRow) std::memset(RowStart(), 0, RowBytes());
      inRow = false;
      if (++band_->filled == band_->rows) Emit();
    }
    Emit();
    out_ = RowStart();
  }

  const ZGIPointers& pointers_;
  RGBA_Pixmap8& pixmap_;
  Band* band_;
  uint8_t* out_ = nullptr;
  Line line_;
  Line indices_;
};

template <bool kTrace>
bool Decoder::Run() {
  out_ = band_ != nullptr ? band_->buffer.data() : pixmap_.pixels;
  if (pixmap_.paletteCount == 0 && !ZGIConvertPalette(pointers_, pixmap_)) {
    ClearRest();
    return false;
  }

  const uint8_t* cursor = pointers_.rows;
  const uint8_t* const end = pointers_.buffer + pointers_.bufferSize;
  const uint8_t* const palette = pixmap_.palette;
  const uint32_t paletteCount = pixmap_.paletteCount;
  // Every byte value has an entry here, so that a list can be copied before
  // its indices are known to lie in the palette.
  uint32_t table[256] = {};
  if (paletteCount > 0) std::memcpy(table, palette, std::min<size_t>(paletteCount, 256) * ZGI_RGBA_SIZE);
  // An RGBA pixel as a 32-bit word in memory order, in either byte order:
  // the mask of its colour bytes, and the alpha byte of each 5-bit alpha.
  uint32_t colourBytes;
  const uint8_t colourMask[ZGI_RGBA_SIZE] = {0xFF, 0xFF, 0xFF, 0};
  std::memcpy(&colourBytes, colourMask, sizeof colourBytes);
  uint32_t alphaWords[ZGI_ALPHA_MASK + 1];
  for (unsigned alpha = 0; alpha <= ZGI_ALPHA_MASK; ++alpha) {
    uint8_t pixel[ZGI_RGBA_SIZE] = {};
    pixel[ZGI_ALPHA_BYTE] = ZGI_5bit_to_8bit[alpha];
    std::memcpy(&alphaWords[alpha], pixel, sizeof pixel);
  }
  // With 256 entries or more, no index lies outside the palette.
  const bool fullPalette = paletteCount >= 256;
  const int height = ZGIHeight(pointers_);
  const int rowsInData = ZGIOffsetY(pointers_);
  // Pixels go only where the buffer has room: rows beyond the image height
  // (or beyond a smaller buffer) are never written.
  const int width = pixmap_.width > 0 ? pixmap_.width : 0;
  int rowsToFill = height > 0 ? height : 0;
  if (width > 0 && band_ == nullptr) {
    const uint64_t rowsInBuffer = pixmap_.pixels == nullptr
                                      ? 0
                                      : pixmap_.pixelBytes / (static_cast<uint64_t>(width) * ZGI_RGBA_SIZE);
    if (static_cast<uint64_t>(rowsToFill) > rowsInBuffer) rowsToFill = static_cast<int>(rowsInBuffer);
  }
  const int rowsToDecode = rowsInData < rowsToFill ? rowsInData : rowsToFill;
  // The end of the area every pixel of which is written in order: what the
  // fast paths may draw ahead into (a band's buffer has room past its rows).
  const uint8_t* const outLimit =
      band_ != nullptr ? band_->buffer.data() + band_->buffer.size()
                       : out_ + static_cast<size_t>(rowsToFill) * static_cast<size_t>(width) * ZGI_RGBA_SIZE;

  int row = 0;
  for (; row < rowsToDecode; ++row) {
    if (kTrace) line_.Start("Row ").Dec(row).Print();
    if (end - cursor < static_cast<long>(ZGI_ROW_LENGTH_SIZE))
      return Fail("Unexpected end of ZGI while reading row length.");
    const uint32_t length = (static_cast<uint32_t>(cursor[0]) << 8) | cursor[1];
    cursor += ZGI_ROW_LENGTH_SIZE;
    if (kTrace) line_.Start("Row length is ").Dec(length).Print();

    // The row is written through a local pointer, which the compiler keeps
    // in a register: stores of pixel bytes may alias any member.
    uint8_t* out = out_;
    int colcount = 0;
    // Instructions start before the row's length is used up; their operands
    // may reach past it (up to the end of the data).
    const uint8_t* const rowStop = length < static_cast<size_t>(end - cursor) ? cursor + length : end;
    while (cursor < rowStop) {
      if (!kTrace) {
        // The common cases, without a trace: an instruction that fits the
        // row, far enough from the end of the data and of the output to be
        // drawn in whole blocks. Anything else takes the path below.
        const unsigned code = *cursor;
        const int room = width - colcount;
        const bool ahead = static_cast<size_t>(outLimit - out) >= kAheadBytes;
        if (code >= ZGI_DRAW_ALPHA) {
          // A stretch of alpha pixels, four a step: each the palette
          // colour with its alpha byte put in, made in a register.
          while (rowStop - cursor >= 8 && width - colcount >= 4 &&
                 (cursor[0] & cursor[2] & cursor[4] & cursor[6] & ZGI_INSTRUCTION_MASK) == ZGI_DRAW_ALPHA &&
                 std::max({cursor[1], cursor[3], cursor[5], cursor[7]}) < paletteCount) {
            const uint32_t four[4] = {(table[cursor[1]] & colourBytes) | alphaWords[cursor[0] & ZGI_ALPHA_MASK],
                                      (table[cursor[3]] & colourBytes) | alphaWords[cursor[2] & ZGI_ALPHA_MASK],
                                      (table[cursor[5]] & colourBytes) | alphaWords[cursor[4] & ZGI_ALPHA_MASK],
                                      (table[cursor[7]] & colourBytes) | alphaWords[cursor[6] & ZGI_ALPHA_MASK]};
            std::memcpy(out, four, sizeof four);
            out += sizeof four;
            colcount += 4;
            cursor += 8;
          }
          if (cursor >= rowStop) break;
        } else if (code >= ZGI_DRAW_RUN) {
          const int n = static_cast<int>(code & ZGI_COUNT_MASK) + 2;
          if (n <= room && ahead && end - cursor >= 2 && cursor[1] < paletteCount) {
            out = FillAhead(out, n, table[cursor[1]]);
            colcount += n;
            cursor += 2;
            continue;
          }
        } else if (code >= ZGI_DRAW_LIST) {
          const int n = static_cast<int>(code & ZGI_COUNT_MASK) + 1;
          if (n <= room && ahead && end - cursor > kAheadIndices &&
              (fullPalette ? ListAhead<false>(out, cursor + 1, n, table)
                           : ListAhead<true>(out, cursor + 1, n, table)) < paletteCount) {
            out += static_cast<size_t>(n) * ZGI_RGBA_SIZE;
            colcount += n;
            cursor += 1 + n;
            continue;
          }
        } else {
          const int n = static_cast<int>(code & ZGI_COUNT_MASK) + 1;
          if (n <= room && ahead) {
            out = FillAhead(out, n, 0);
            colcount += n;
            ++cursor;
            continue;
          }
        }
      }
      const unsigned code = *cursor++;
      const unsigned instruction = code & ZGI_INSTRUCTION_MASK;
      if (kTrace) line_.Start("Draw code: ").Hex(code).Add("  Instr: ").Hex(instruction).Print();

      if (instruction == ZGI_DRAW_BLANKS) {
        int n = static_cast<int>(code & ZGI_COUNT_MASK) + 1;
        if (kTrace) line_.Start("Draw blanks ").Dec(n).Print();
        const int k = Room(n, colcount, width);
        out = FillTransparent(out, k);
        colcount += k;
        n -= k;
        if (kTrace) CountLine("drawcount: ", n, colcount);
        if (n > 0) TooMany("blanks", row);

      } else if (instruction == ZGI_DRAW_LIST) {
        int n = static_cast<int>(code & ZGI_COUNT_MASK) + 1;
        if (kTrace) {
          line_.Start("Draw list of colors ").Dec(n).Print();
          indices_.Start("Color indices: ");
        }
        // As many indices as the count, the row and the data all allow.
        int k = Room(n, colcount, width);
        if (end - cursor < k) k = static_cast<int>(end - cursor);
        // Without a trace, the list is copied through the table first; only
        // when an index lies outside the palette (and always with a trace)
        // is it drawn pixel by pixel, stopping at that index.
        bool outside = kTrace;
        if (!kTrace) {
          // Four pixels a step, stored at once.
          unsigned highest = 0;
          int i = 0;
          for (; i + 4 <= k; i += 4) {
            const uint8_t* at = cursor + i;
            highest = std::max({highest, unsigned{at[0]}, unsigned{at[1]}, unsigned{at[2]},
                                unsigned{at[3]}});
            const uint32_t four[4] = {table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
            std::memcpy(out + i * ZGI_RGBA_SIZE, four, sizeof four);
          }
          for (; i < k; ++i) {
            highest = std::max<unsigned>(highest, cursor[i]);
            std::memcpy(out + i * ZGI_RGBA_SIZE, &table[cursor[i]], ZGI_RGBA_SIZE);
          }
          outside = k > 0 && highest >= paletteCount;
        }
        for (int i = 0; outside && i < k; ++i) {
          const unsigned index = cursor[i];
          if (kTrace) indices_.Dec(index).Add(" ");
          if (index >= paletteCount) {
            if (kTrace) indices_.Print();
            out += static_cast<size_t>(i) * ZGI_RGBA_SIZE;  // the pixels drawn stay
            return out_ = out, BadIndex(index, row);
          }
          std::memcpy(out + i * ZGI_RGBA_SIZE, palette + index * ZGI_RGBA_SIZE, ZGI_RGBA_SIZE);
        }
        cursor += k;
        out += static_cast<size_t>(k) * ZGI_RGBA_SIZE;
        colcount += k;
        n -= k;
        if (kTrace) {
          indices_.Print();
          CountLine("drawcount: ", n, colcount);
        }
        // Indices not drawn are not skipped: the next byte is read as a code.
        if (n > 0 && cursor >= end) return out_ = out, Fail("Unexpected end of ZGI while reading pixel color list.");
        if (n > 0 && colcount >= width) TooMany("pixels", row);

      } else if (instruction == ZGI_DRAW_RUN) {
        int n = static_cast<int>(code & ZGI_COUNT_MASK) + 2;
        if (kTrace) line_.Start("Draw one color ").Dec(n).Print();
        if (cursor >= end) return out_ = out, Fail("Unexpected end of ZGI while reading pixel color.");
        const unsigned index = *cursor++;
        if (kTrace) line_.Start("Color index: ").Dec(index).Print();
        if (index >= paletteCount) return out_ = out, BadIndex(index, row);
        const int k = Room(n, colcount, width);
        out = Fill(out, k, palette + index * ZGI_RGBA_SIZE);
        colcount += k;
        n -= k;
        if (kTrace) CountLine("drawcount: ", n, colcount);
        if (n > 0) TooMany("pixels", row);

      } else {  // ZGI_DRAW_ALPHA
        const unsigned alpha = code & ZGI_ALPHA_MASK;
        if (kTrace) line_.Start("Draw one pixel with alpha ").Dec(alpha).Print();
        if (cursor >= end) return out_ = out, Fail("Unexpected end of ZGI while reading pixel color (2).");
        const unsigned index = *cursor++;
        if (kTrace) line_.Start("Color index ").Dec(index).Print();
        if (index >= paletteCount) return out_ = out, BadIndex(index, row);
        const uint8_t alpha8 = ZGI_5bit_to_8bit[alpha];
        if (colcount >= width) {
          TooMany("pixels", row);
        } else {
          std::memcpy(out, palette + index * ZGI_RGBA_SIZE, ZGI_RGBA_SIZE);
          out[ZGI_ALPHA_BYTE] = alpha8;
          out += ZGI_RGBA_SIZE;
          ++colcount;
        }
        if (kTrace) CountLine("8bitAlpha: ", alpha8, colcount);
      }
    }
    out_ = FillTransparent(out, width - colcount);
    EndRow();
  }

  if (rowsInData > rowsToFill) {
    // The data holds more rows than the image: the rest are not decoded.
    line_.Start("ZGI has more rows (").Dec(rowsInData).Add(") than the image height (").Dec(height)
        .Add("); only ").Dec(rowsToFill).Add(" rows were decoded.").Print();
  } else {
    const uint16_t skipped = static_cast<uint16_t>(height - rowsInData);
    if (kTrace && skipped != 0) line_.Start("Skipping last ").Dec(skipped).Add(" rows of pixmap.").Print();
  }
  for (; row < rowsToFill; ++row) {
    out_ = FillTransparent(out_, width);
    EndRow();
  }

  if (cursor < end) line_.Start("ZGI has extra bytes after the last row?").Print();
  long written = 0;
  if (band_ != nullptr) {
    Emit();
    written = band_->emitted * pixmap_.width;
  } else {
    written = (out_ - pixmap_.pixels) / static_cast<long>(ZGI_RGBA_SIZE);
  }
  if (written != static_cast<long>(height) * pixmap_.width)
    line_.Start("Internal program error: did not fill pixmap?").Print();
  return true;
}

}  // namespace

bool ZGIConvertToPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, bool verbose) {
  Decoder decoder(pointers, pixmap);
  return verbose ? decoder.Run<true>() : decoder.Run<false>();
}

bool ZGIDecodeInBands(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, bool verbose, bool quiet,
                      const ZGIBandSink& sink, bool& sinkFailed) {
  Band band;
  const size_t rowBytes = static_cast<size_t>(pixmap.width > 0 ? pixmap.width : 0) * ZGI_RGBA_SIZE;
  band.rows = rowBytes == 0 ? 1 : static_cast<int>(std::max<size_t>(1, ZGI_BAND_BYTES / rowBytes));
  // Room past the rows for the fast paths to draw ahead into.
  band.buffer.assign(std::max<size_t>(rowBytes, 1) * static_cast<size_t>(band.rows) + kAheadBytes, 0);
  band.sink = &sink;
  Decoder decoder(pointers, pixmap, &band, quiet);
  const bool decoded = verbose ? decoder.Run<true>() : decoder.Run<false>();
  sinkFailed = band.sinkFailed;
  return decoded;
}
