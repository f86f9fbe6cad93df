// Reading a PNG file into an RGBA pixmap with libpng's low-level API; an
// indexed PNG also hands over its palette, so that the encoder can keep it.
// The image's size is checked against the pixel budget and against the bytes
// the file holds before the pixels are allocated.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "memory_stream.h"
#include "output.h"
#include "zgi.h"

namespace {

constexpr png_uint_32 kMaxDimension = 32767;
constexpr unsigned char kPNGSignature[ZGI_PNG_SIGNATURE_SIZE] = {0x89, 'P',  'N',  'G',
                                                                 '\r', '\n', 0x1A, '\n'};
constexpr int kEightBits = 8;
constexpr int kSixteenBits = 16;
constexpr png_byte kOpaque = 255;
constexpr size_t kMaxMessage = 200;
constexpr size_t kReadChunk = 64 * 1024;
// Deflate turns a byte into at most 1032 (its best ratio, runs of 258 bytes
// in under two bits): an image whose filtered rows would need more than
// that many times the file's bytes cannot be in the file.
constexpr uint64_t kMaxInflateRatio = 1032;
// Chunks that do not change the pixels: never read into memory.
constexpr png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0pCAL\0"
                                      "pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = 16;

// What one libpng read run works with. Plain data only: libpng's errors
// long-jump out of its frames and the callbacks', past any destructor.
struct ReadJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FILE* file = nullptr;
  uint64_t fileBytes = 0;  // the file's length
  uint64_t maxPixels = 0;  // the pixel budget
  bool overBudget = false;  // the header claims more pixels than the budget
  char message[kMaxMessage] = {};
  char warning[kMaxMessage] = {};  // the last warning, which some errors explain

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int16_t offsetX = 0;  // an oFFs chunk's x in pixels, where it fits
  bool indexed = false;
  png_colorp palette = nullptr;  // owned by `info`
  int paletteCount = 0;
  png_bytep alphas = nullptr;    // owned by `info`
  int alphaCount = 0;
  size_t rowBytes = 0;
  // Room for the RGBA pixels (malloc'ed). The rows of an indexed image are
  // read into its last quarter and widened in place.
  unsigned char* data = nullptr;
  png_bytep* rows = nullptr;  // (malloc'ed)
};

void OnError(png_structp png, png_const_charp message) {
  ReadJob* job = static_cast<ReadJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are not shown: most are about chunks that do not change the
// pixels. The last one is kept, as some errors only sum up the warnings
// before them ("Invalid IHDR data").
void OnWarning(png_structp png, png_const_charp message) {
  ReadJob* job = static_cast<ReadJob*>(png_get_error_ptr(png));
  std::snprintf(job->warning, sizeof job->warning, "%s", message);
}

void OnRead(png_structp png, png_bytep data, size_t length) {
  ReadJob* job = static_cast<ReadJob*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, job->file) != length)
    png_error(png, std::ferror(job->file) ? "read error" : "the file ends early");
}

void Fail(ReadJob* job, const char* problem) {
  std::snprintf(job->message, sizeof job->message, "%s", problem);
  png_longjmp(job->png, 1);
}

// Asks libpng for RGBA with 8 bits a sample, or for one palette index a
// byte.
void SetTransformations(ReadJob* job, int colorType, int bitDepth) {
  png_structp png = job->png;
  if (colorType == PNG_COLOR_TYPE_PALETTE) {
    job->indexed = true;
    if (png_get_PLTE(png, job->info, &job->palette, &job->paletteCount) == 0)
      Fail(job, "the palette is missing");
    png_color_16p unused = nullptr;
    if (png_get_tRNS(png, job->info, &job->alphas, &job->alphaCount, &unused) == 0) {
      job->alphas = nullptr;
      job->alphaCount = 0;
    }
    if (bitDepth < kEightBits) png_set_packing(png);
    return;
  }
  if (bitDepth == kSixteenBits) png_set_scale_16(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) {
    if (bitDepth < kEightBits) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (png_get_valid(png, job->info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  else if ((colorType & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, kOpaque, PNG_FILLER_AFTER);
}

// The libpng calls. No object with a destructor lives in this frame or in
// the callbacks', which libpng's error handling jumps out of.
bool RunRead(ReadJob* job) {
  if (setjmp(png_jmpbuf(job->png))) return false;
  png_structp png = job->png;
  png_set_read_fn(png, job, OnRead);
  png_set_sig_bytes(png, static_cast<int>(ZGI_PNG_SIGNATURE_SIZE));
  png_set_user_limits(png, kMaxDimension, kMaxDimension);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
  png_read_info(png, job->info);

  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, job->info, &job->width, &job->height, &bitDepth, &colorType, &interlace,
               nullptr, nullptr);
  // Both sides are at most 32767 here (the user limits), so the product fits.
  if (static_cast<uint64_t>(job->width) * job->height > job->maxPixels) {
    job->overBudget = true;
    png_longjmp(png, 1);
  }
  // The filtered rows as stored, against what the file can hold.
  const uint64_t storedRowBytes =
      (static_cast<uint64_t>(job->width) * png_get_channels(png, job->info) * bitDepth + 7) / 8 + 1;
  if (storedRowBytes * job->height > job->fileBytes * kMaxInflateRatio)
    Fail(job, "the image is larger than the file can hold");

  // A picture's x offset travels in oFFs (zgiconv writes it there).
  png_int_32 offsetX = 0, offsetY = 0;
  int unit = 0;
  if (png_get_oFFs(png, job->info, &offsetX, &offsetY, &unit) != 0 && unit == PNG_OFFSET_PIXEL &&
      offsetX >= INT16_MIN && offsetX <= INT16_MAX)
    job->offsetX = static_cast<int16_t>(offsetX);
  SetTransformations(job, colorType, bitDepth);
  png_set_interlace_handling(png);
  png_read_update_info(png, job->info);
  job->rowBytes = png_get_rowbytes(png, job->info);
  const size_t pixelBytes = job->indexed ? 1 : ZGI_RGBA_SIZE;
  if (png_get_bit_depth(png, job->info) != kEightBits || job->rowBytes != job->width * pixelBytes)
    Fail(job, "unexpected row layout");

  const size_t pixelCount = static_cast<size_t>(job->width) * job->height;
  job->data = static_cast<unsigned char*>(std::malloc(pixelCount * ZGI_RGBA_SIZE));
  job->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * job->height));
  if (job->data == nullptr || job->rows == nullptr) Fail(job, "not enough memory for its pixels");
  unsigned char* const first = job->data + pixelCount * ZGI_RGBA_SIZE - job->rowBytes * job->height;
  for (png_uint_32 y = 0; y < job->height; ++y) job->rows[y] = first + y * job->rowBytes;
  png_read_image(png, job->rows);
  png_read_end(png, nullptr);
  return true;
}

// The file's length when it can be told; 0 otherwise.
uint64_t FileBytes(FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long end = std::ftell(file);
  if (std::fseek(file, at, SEEK_SET) != 0) return 0;
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

bool Problem(const char* name, const std::string& problem) {
  QRVErrLine(std::string("Error reading image file ") + name + ": " + problem + ".");
  return false;
}

// The pixels of an indexed image from its indices, widened in place in the
// job's buffer, which the pixmap then takes; and its palette as RGBA
// entries. False, with `problem` set, for an index beyond the palette.
bool ExpandIndexed(ReadJob& job, RGBA_Pixmap8& out, std::string& problem) {
  const size_t entries = static_cast<size_t>(job.paletteCount);
  out.palette = static_cast<uint8_t*>(std::calloc(entries == 0 ? 1 : entries, ZGI_RGBA_SIZE));
  if (out.palette == nullptr) {
    problem = "not enough memory for its pixels";
    return false;
  }
  const size_t pixelCount = static_cast<size_t>(job.width) * job.height;
  for (size_t e = 0; e < entries; ++e) {
    uint8_t* entry = out.palette + e * ZGI_RGBA_SIZE;
    entry[0] = job.palette[e].red;
    entry[1] = job.palette[e].green;
    entry[2] = job.palette[e].blue;
    entry[ZGI_ALPHA_BYTE] = static_cast<int>(e) < job.alphaCount ? job.alphas[e] : kOpaque;
  }
  out.paletteCapacity = out.paletteCount = static_cast<uint32_t>(entries);
  // Index i lies at 3 x pixelCount + i, past every byte that pixels 0 to i
  // are written to, and is read before pixel i is.
  const unsigned char* const indices = job.data + 3 * pixelCount;
  for (size_t i = 0; i < pixelCount; ++i) {
    const size_t index = indices[i];
    if (index >= entries) {
      problem = QRVFormat("pixel %zu uses palette entry %zu of %zu", i, index, entries);
      return false;
    }
    std::memcpy(job.data + i * ZGI_RGBA_SIZE, out.palette + index * ZGI_RGBA_SIZE, ZGI_RGBA_SIZE);
  }
  out.pixels = job.data;
  job.data = nullptr;
  return true;
}

}  // namespace

bool ZGIIsPNGSignature(const unsigned char* bytes, size_t count) {
  return count >= ZGI_PNG_SIGNATURE_SIZE && std::memcmp(bytes, kPNGSignature, sizeof kPNGSignature) == 0;
}

bool ZGIReadPixmapFromPNGFile(FILE* file, const char* name, RGBA_Pixmap8& pixmap,
                              uint64_t maxPixels) {
  unsigned char signature[ZGI_PNG_SIGNATURE_SIZE];
  const size_t got = std::fread(signature, 1, sizeof signature, file);
  if (!ZGIIsPNGSignature(signature, got))
    return Problem(name, got == 0 && std::ferror(file) ? "read error" : "not a PNG image");

  ReadJob job;
  job.file = file;
  job.maxPixels = maxPixels;
  job.fileBytes = FileBytes(file);
  // A stream whose length cannot be told (a pipe) is read whole first, so
  // that the image's size is still checked against the bytes present.
  std::string rest;
  FILE* held = nullptr;
  if (job.fileBytes == 0) {
    char chunk[kReadChunk];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) rest.append(chunk, n);
    if (!rest.empty()) held = QRVOpenMemoryStream(rest.data(), rest.size());
    if (held == nullptr) return Problem(name, rest.empty() ? "the file ends early" : "out of memory");
    job.file = held;
    job.fileBytes = ZGI_PNG_SIGNATURE_SIZE + rest.size();
  }
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnError, OnWarning);
  if (job.png != nullptr) job.info = png_create_info_struct(job.png);
  bool read = false;
  if (job.info == nullptr) std::snprintf(job.message, sizeof job.message, "out of memory");
  else read = RunRead(&job);

  RGBA_Pixmap8 out;
  std::string problem = job.message;
  if (job.warning[0] != '\0') problem += std::string(" (") + job.warning + ")";
  if (read) {
    out.width = static_cast<int16_t>(job.width);
    out.height = static_cast<int16_t>(job.height);
    out.offsetX = job.offsetX;
    out.pixelBytes = static_cast<uint32_t>(static_cast<uint64_t>(job.width) * job.height * ZGI_RGBA_SIZE);
    if (job.indexed) {
      read = ExpandIndexed(job, out, problem);
    } else {
      // The rows are the RGBA pixels already.
      out.pixels = job.data;
      job.data = nullptr;
    }
  }
  png_destroy_read_struct(job.png != nullptr ? &job.png : nullptr, &job.info, nullptr);
  std::free(job.data);
  std::free(job.rows);
  if (held != nullptr) std::fclose(held);
  if (!read) {
    ZGIReleasePixmap(out);
    // The budget's own line says all there is to say.
    if (job.overBudget) return ZGIWithinPixelBudget(job.width, job.height, maxPixels, name);
    return Problem(name, problem);
  }
  pixmap = out;
  return true;
}

bool ZGIReadPixmapFromImageFile(FILE* file, const char* name, RGBA_Pixmap8& pixmap,
                                uint64_t maxPixels) {
  const int first = std::getc(file);
  if (first == kPNGSignature[0]) {
    std::ungetc(first, file);
    return ZGIReadPixmapFromPNGFile(file, name, pixmap, maxPixels);
  }
  if (first != 'P' && first != EOF)
    return Problem(name, "not a PAM (P7), PPM (P6) or PNG image");
  if (first != EOF) std::ungetc(first, file);
  return ZGIReadPixmapFromPAMFile(file, name, pixmap, maxPixels);
}
