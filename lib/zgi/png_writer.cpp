// Writing a pixmap as a PNG file: indexed with the image's own palette when
// it fits 256 entries, 8-bit RGBA otherwise. The file is made in memory and
// written in one piece, so a failure of the PNG library never leaves part of
// a file behind.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "output.h"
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
constexpr int kRGBABitDepth = kByteDepth;
constexpr uint8_t kOpaque = 255;
// zlib level for the image data, chosen by measurement on the benchmark's
// eight 800 x 600 palette pictures (bench/run): 7 is the lowest level at
// which every file is no larger than ImageMagick's PNG of the same picture
// (level 6 leaves drawn ones up to 1% larger); 8 and 9 make drawn pictures
// a quarter smaller but take 1.2 and 1.4 times the processor time.
constexpr int kZlibLevel = 7;
constexpr char kCommentKeyword[] = "Comment";
constexpr size_t kMaxMessage = 200;
constexpr size_t kFirstSinkBytes = 4096;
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

// What one libpng write run works with. Plain data only: libpng's errors
// long-jump out of its frames and the callbacks', past any destructor.
struct WriteJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  unsigned char* bytes = nullptr;  // the file made so far (malloc'ed)
  size_t size = 0;
  size_t capacity = 0;
  char message[kMaxMessage] = {};

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  const png_color* palette = nullptr;
  int paletteCount = 0;
  const png_byte* alphas = nullptr;
  int alphaCount = 0;  // 0: no tRNS chunk
  png_bytep* rows = nullptr;
  png_text* text = nullptr;
  int32_t offsetX = 0;  // written as oFFs when not zero
};

void OnError(png_structp png, png_const_charp message) {
  WriteJob* job = static_cast<WriteJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t length) {
  WriteJob* job = static_cast<WriteJob*>(png_get_io_ptr(png));
  if (length > job->capacity - job->size) {
    size_t capacity = job->capacity == 0 ? kFirstSinkBytes : job->capacity;
    while (length > capacity - job->size) {
      if (capacity > SIZE_MAX / 2) png_error(png, "out of memory");
      capacity *= 2;
    }
    void* grown = std::realloc(job->bytes, capacity);
    if (grown == nullptr) png_error(png, "out of memory");
    job->bytes = static_cast<unsigned char*>(grown);
    job->capacity = capacity;
  }
  std::memcpy(job->bytes + job->size, data, length);
  job->size += length;
}

void OnFlush(png_structp) {}

// The libpng calls. No object with a destructor lives in this frame or in
// the callbacks', which libpng's error handling jumps out of.
bool RunWrite(WriteJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_set_write_fn(job->png, job, OnWrite, OnFlush);
  png_set_IHDR(job->png, job->info, job->width, job->height, job->bitDepth, job->colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(job->png, kZlibLevel);
  if (job->colorType == PNG_COLOR_TYPE_PALETTE) {
    // Palette indices do not predict one another: filters only cost time.
    png_set_filter(job->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_PLTE(job->png, job->info, job->palette, job->paletteCount);
    if (job->alphaCount > 0)
      png_set_tRNS(job->png, job->info, job->alphas, job->alphaCount, nullptr);
  }
  // The picture's x offset travels in oFFs, which layer-aware editors keep;
  // pictures without one get no chunk, so their files stay as they were.
  if (job->offsetX != 0) png_set_oFFs(job->png, job->info, job->offsetX, 0, PNG_OFFSET_PIXEL);
  png_set_text(job->png, job->info, job->text, 1);
  png_write_info(job->png, job->info);
  // Rows hold one index a byte; libpng packs them to the bit depth.
  if (job->bitDepth < kByteDepth) png_set_packing(job->png);
  png_write_image(job->png, job->rows);
  png_write_end(job->png, job->info);
  return true;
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

// The indexed form of an image: its palette and one entry index a pixel.
struct Indexed {
  std::vector<png_color> colors;
  std::vector<png_byte> alphas;
  std::vector<uint8_t> indices;  // width x height
};

// Builds the palette by the rule in zgi.h. False when it needs more than
// 256 entries.
bool MakeIndexed(const RGBA_Pixmap8& pixmap, Indexed& indexed) {
  const size_t pixelCount = pixmap.pixelBytes / ZGI_RGBA_SIZE;
  const size_t own = pixmap.paletteCount < kMaxPngPalette ? pixmap.paletteCount : kMaxPngPalette;

  // Provisional numbering: the pixmap's entries, then further pixel values.
  std::vector<uint32_t> values;
  EntryTable indexOf;
  for (size_t e = 0; e < own; ++e) {
    const uint32_t key = PixelKey(pixmap.palette + e * ZGI_RGBA_SIZE);
    values.push_back(key);
    indexOf.Add(key, static_cast<uint32_t>(e));
  }
  std::vector<uint32_t> provisional(pixelCount);
  std::vector<bool> used(own, false);
  bool blanks = false;
  size_t extras = 0;
  // Neighbours often share a value: the last look-up is kept, starting
  // with that of the blank (an entry of the image's own, or none yet).
  uint32_t lastKey = 0;
  uint32_t lastIndex = indexOf.Find(lastKey);
  const uint8_t* p = pixmap.pixels;
  for (size_t i = 0; i < pixelCount; ++i, p += ZGI_RGBA_SIZE) {
    const uint32_t key = PixelKey(p);
    if (key != lastKey) {
      lastKey = key;
      const uint32_t found = indexOf.Find(key);
      if (found != kBlankIndex) {
        lastIndex = found;
      } else if (key == 0) {
        lastIndex = kBlankIndex;
      } else {
        // More further values than a palette holds: RGBA whatever is dropped.
        if (++extras > kMaxPngPalette) return false;
        lastIndex = static_cast<uint32_t>(values.size());
        values.push_back(key);
        indexOf.Add(key, lastIndex);
      }
    }
    provisional[i] = lastIndex;
    if (lastIndex == kBlankIndex) blanks = true;
    else if (lastIndex < own) used[lastIndex] = true;
  }

  // Final numbering: every entry while they fit, else only the used ones.
  const size_t total = values.size() + (blanks ? 1 : 0);
  const bool dropUnused = total > kMaxPngPalette;
  std::vector<uint32_t> finalIndex(values.size(), 0);
  size_t count = 0;
  for (size_t v = 0; v < values.size(); ++v) {
    if (dropUnused && v < own && !used[v]) continue;
    finalIndex[v] = static_cast<uint32_t>(count++);
  }
  const size_t blankIndex = count;
  if (blanks) ++count;
  if (count > kMaxPngPalette) return false;

  for (size_t v = 0; v < values.size(); ++v) {
    if (dropUnused && v < own && !used[v]) continue;
    const uint32_t key = values[v];
    indexed.colors.push_back(png_color{static_cast<png_byte>(key >> 24),
                                       static_cast<png_byte>(key >> 16 & 0xFF),
                                       static_cast<png_byte>(key >> 8 & 0xFF)});
    indexed.alphas.push_back(static_cast<png_byte>(key & 0xFF));
  }
  if (blanks) {
    indexed.colors.push_back(png_color{0, 0, 0});
    indexed.alphas.push_back(0);
  }
  indexed.indices.resize(pixelCount);
  for (size_t i = 0; i < pixelCount; ++i)
    indexed.indices[i] = static_cast<uint8_t>(
        provisional[i] == kBlankIndex ? blankIndex : finalIndex[provisional[i]]);
  return true;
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

bool Encode(const RGBA_Pixmap8& pixmap, const char* comment, std::string& png) {
  WriteJob job;
  job.width = static_cast<png_uint_32>(pixmap.width);
  job.height = static_cast<png_uint_32>(pixmap.height);
  job.offsetX = pixmap.offsetX;
  const size_t width = job.width;

  Indexed indexed;
  const bool isIndexed = MakeIndexed(pixmap, indexed);
  std::vector<png_bytep> rows(job.height);
  if (isIndexed) {
    job.colorType = PNG_COLOR_TYPE_PALETTE;
    job.bitDepth = IndexBitDepth(indexed.colors.size());
    job.palette = indexed.colors.data();
    job.paletteCount = static_cast<int>(indexed.colors.size());
    // tRNS up to the last entry that is not opaque, if any is.
    for (size_t e = indexed.alphas.size(); e > 0; --e) {
      if (indexed.alphas[e - 1] != kOpaque) {
        job.alphaCount = static_cast<int>(e);
        break;
      }
    }
    job.alphas = indexed.alphas.data();
    for (size_t y = 0; y < job.height; ++y) rows[y] = &indexed.indices[y * width];
  } else {
    job.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    job.bitDepth = kRGBABitDepth;
    for (size_t y = 0; y < job.height; ++y) rows[y] = pixmap.pixels + y * width * ZGI_RGBA_SIZE;
  }
  job.rows = rows.data();

  std::string keyword = kCommentKeyword;
  std::string text = CommentText(comment);
  png_text chunk{};
  chunk.compression = PNG_TEXT_COMPRESSION_NONE;
  chunk.key = &keyword[0];
  chunk.text = &text[0];
  chunk.text_length = text.size();
  job.text = &chunk;

  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  if (job.png != nullptr) job.info = png_create_info_struct(job.png);
  bool made = false;
  if (job.info == nullptr) std::snprintf(job.message, sizeof job.message, "out of memory");
  else made = RunWrite(&job);
  png_destroy_write_struct(job.png != nullptr ? &job.png : nullptr, &job.info);
  if (made) png.assign(reinterpret_cast<const char*>(job.bytes), job.size);
  std::free(job.bytes);
  if (!made) QRVErrLine(std::string("Error writing PNG file for ") + comment + ": " + job.message);
  return made;
}

}  // namespace

bool ZGIEncodePNG(const RGBA_Pixmap8& pixmap, const char* comment, std::string& png) {
  uint32_t bytes = 0;
  if (pixmap.width < 1 || pixmap.height < 1 ||
      !ZGIPixelBufferSize(pixmap.width, pixmap.height, bytes) || bytes != pixmap.pixelBytes) {
    QRVErrLine(QRVFormat("Cannot write PNG file for %s: the image is %d x %d pixels.", comment,
                         pixmap.width, pixmap.height));
    return false;
  }
  try {
    return Encode(pixmap, comment, png);
  } catch (const std::exception&) {
    QRVErrLine(std::string("Memory allocation error while writing PNG file for ") + comment);
    return false;
  }
}

bool ZGIWritePixmapToPNGFile(FILE* stream, const RGBA_Pixmap8& pixmap, const char* comment) {
  std::string png;
  if (!ZGIEncodePNG(pixmap, comment, png)) return false;
  if (QRVWriteBytes(stream, png.data(), png.size()) != png.size()) {
    QRVErrLine(std::string("Error writing PNG file for ") + comment);
    return false;
  }
  return true;
}
