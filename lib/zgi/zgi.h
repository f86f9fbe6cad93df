// The ZGI image codec: reading a ZGI resource, converting its 16-bit palette,
// decoding its rows of draw instructions into an RGBA pixmap, and writing the
// pixmap as a PAM image. Everything inside a ZGI resource is big-endian.
// Library functions report failures on standard error and return false; they
// never end the process.
#ifndef QRV_ZGI_H
#define QRV_ZGI_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Resource layout

constexpr uint32_t ZGI_SIGNATURE = 0xA57E7001;

// File header, at the start of the file.
constexpr size_t ZGI_FILE_HEADER_SIZE = 16;
constexpr size_t ZGI_SIGNATURE_OFFSET = 0;      // unsigned 32-bit
constexpr size_t ZGI_IMAGE_COUNT_OFFSET = 6;    // signed 16-bit
constexpr size_t ZGI_IMAGE_OFFSET_OFFSET = 8;   // unsigned 32-bit
constexpr size_t ZGI_FILE_HEADER_WORD_OFFSET = 12;  // 32-bit, not interpreted

// The palette runs from the end of the file header up to the image header,
// one 16-bit colour per entry.
constexpr size_t ZGI_PALETTE_OFFSET = ZGI_FILE_HEADER_SIZE;
constexpr size_t ZGI_COLOR_ENTRY_SIZE = 2;

// Image header, at imageOffset.
constexpr size_t ZGI_IMAGE_HEADER_SIZE = 20;
constexpr size_t ZGI_WIDTH_OFFSET = 4;     // signed 16-bit
constexpr size_t ZGI_HEIGHT_OFFSET = 6;    // signed 16-bit
constexpr size_t ZGI_OFFSET_X_OFFSET = 12;  // signed 16-bit
constexpr size_t ZGI_OFFSET_Y_OFFSET = 14;  // signed 16-bit: rows in the data
constexpr size_t ZGI_IMAGE_HEADER_WORD_OFFSET = 16;  // 32-bit, not interpreted

// Row data: each row is a 16-bit length and that many instruction bytes.
constexpr size_t ZGI_ROW_LENGTH_SIZE = 2;

// Draw instructions: the top two bits of a code select the instruction.
constexpr unsigned ZGI_INSTRUCTION_MASK = 0xC0;
constexpr unsigned ZGI_DRAW_BLANKS = 0x00;
constexpr unsigned ZGI_DRAW_LIST = 0x40;
constexpr unsigned ZGI_DRAW_RUN = 0x80;
constexpr unsigned ZGI_DRAW_ALPHA = 0xC0;
constexpr unsigned ZGI_COUNT_MASK = 0x3F;
constexpr unsigned ZGI_ALPHA_MASK = 0x1F;

// One RGBA pixel or palette entry: red, green, blue, alpha bytes in memory.
constexpr size_t ZGI_RGBA_SIZE = 4;
constexpr size_t ZGI_ALPHA_BYTE = 3;

// ---------------------------------------------------------------------------
// Reader

// The in-memory view of one ZGI resource. `buffer` holds the whole file,
// read into memory or (`mapped`) a private view of the file on disk; the
// header fields the reader converts hold host-order values in it; the
// palette entries and the row data stay as in the file.
struct ZGIPointers {
  unsigned char* buffer = nullptr;
  uint32_t bufferSize = 0;
  bool mapped = false;
  unsigned char* palette = nullptr;  // buffer + 16
  uint32_t colorCount = 0;           // 16-bit entries between palette and image
  unsigned char* image = nullptr;    // buffer + imageOffset
  unsigned char* rows = nullptr;     // image + 20
};

// Loads the whole file (from its first byte) and checks it. On failure one
// line is printed on standard error, nothing stays allocated and `pointers`
// is unchanged. The stream is not closed.
bool ZGIReadFile(FILE* file, ZGIPointers& pointers);

// Frees the buffer and zeroes all fields; harmless on a released record.
void ZGIRelease(ZGIPointers& pointers);

// Host-order header values of a resource read by ZGIReadFile. The headers
// may sit at any address, so they are copied out byte-wise.
inline int16_t ZGIReadInt16(const unsigned char* at) {
  int16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline uint32_t ZGIReadUInt32(const unsigned char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline uint32_t ZGISignature(const ZGIPointers& p) {
  return ZGIReadUInt32(p.buffer + ZGI_SIGNATURE_OFFSET);
}
inline int16_t ZGIImageCount(const ZGIPointers& p) {
  return ZGIReadInt16(p.buffer + ZGI_IMAGE_COUNT_OFFSET);
}
inline uint32_t ZGIImageOffset(const ZGIPointers& p) {
  return ZGIReadUInt32(p.buffer + ZGI_IMAGE_OFFSET_OFFSET);
}
inline int16_t ZGIWidth(const ZGIPointers& p) {
  return ZGIReadInt16(p.image + ZGI_WIDTH_OFFSET);
}
inline int16_t ZGIHeight(const ZGIPointers& p) {
  return ZGIReadInt16(p.image + ZGI_HEIGHT_OFFSET);
}
inline int16_t ZGIOffsetX(const ZGIPointers& p) {
  return ZGIReadInt16(p.image + ZGI_OFFSET_X_OFFSET);
}
inline int16_t ZGIOffsetY(const ZGIPointers& p) {
  return ZGIReadInt16(p.image + ZGI_OFFSET_Y_OFFSET);
}

// ---------------------------------------------------------------------------
// Palette and pixmap

// 5-bit colour or alpha to 8 bits, rounded to nearest: (i * 255 + 15) / 31.
extern const uint8_t ZGI_5bit_to_8bit[32];

// A decoded image. `palette` holds paletteCapacity RGBA entries (4 bytes
// each), of which paletteCount are converted; `pixels` holds width x height
// RGBA pixels, row after row, pixelBytes bytes. All fields zero when empty.
struct RGBA_Pixmap8 {
  int16_t width = 0;
  int16_t height = 0;
  int16_t offsetX = 0;
  int16_t offsetY = 0;
  uint8_t* palette = nullptr;
  uint32_t paletteCapacity = 0;
  uint32_t paletteCount = 0;
  uint8_t* pixels = nullptr;
  uint32_t pixelBytes = 0;
};

// The pixel buffer size for a width x height image, computed without
// overflow. False for a negative dimension (both negative included).
bool ZGIPixelBufferSize(int16_t width, int16_t height, uint32_t& bytes);

// The pixel budget: the largest picture, in pixels, that is decoded, read
// or written without being asked for more. A few bytes of a file can claim
// 32767 x 32767 pixels (4 GiB of RGBA); the pictures of these games are a
// few thousand pixels a side at most. A fuzz build may set a lower one.
#ifndef ZGI_DEFAULT_MAX_PIXELS
#define ZGI_DEFAULT_MAX_PIXELS (uint64_t{1} << 25)
#endif
constexpr uint64_t ZGI_NO_PIXEL_LIMIT = UINT64_MAX;

// True when a `width` x `height` picture fits `maxPixels`; otherwise one line
// on standard error names `name`, the picture's size and the budget:
// "<name> is <w> x <h> pixels, past the budget of <n> pixels."
bool ZGIWithinPixelBudget(uint64_t width, uint64_t height, uint64_t maxPixels, const char* name);

// Allocates the palette and a transparent pixel buffer for the resource.
// A picture past `maxPixels` is refused (a line naming `name`) before
// anything is allocated. The two-argument form uses the default budget.
bool ZGINewPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, const char* name,
                  uint64_t maxPixels);
bool ZGINewPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap);

// As ZGINewPixmap, with the same checks and messages, but without the pixel
// buffer: for decoding in bands. The budget still holds, since whatever the
// bands go to grows with the picture; ZGI_NO_PIXEL_LIMIT lifts it for a
// caller whose memory and output do not (a trace).
bool ZGINewPalette(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, const char* name,
                   uint64_t maxPixels);
bool ZGINewPalette(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap);

// Converts the resource's palette into the pixmap's RGBA entries.
bool ZGIConvertPalette(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap);

// Frees the palette and pixels and zeroes all fields; harmless when empty.
void ZGIReleasePixmap(RGBA_Pixmap8& pixmap);

// ---------------------------------------------------------------------------
// Row decoder

// Decodes the rows into the pixmap (converting the palette first when none
// is converted yet). With `verbose`, every step is traced on standard error.
// False when decoding stopped at an error in the data; every pixel not
// decoded by then is transparent (all four bytes 0).
bool ZGIConvertToPixmap(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap,
                        bool verbose);

// Receives decoded rows in order, a band at a time: `rows` rows of the
// image's width in RGBA pixels. False when they could not be taken.
typedef std::function<bool(const uint8_t* pixels, size_t rows)> ZGIBandSink;

// The size of a band of rows, about: it stays in the processor's cache.
constexpr size_t ZGI_BAND_BYTES = 64 * 1024;

// Decodes as ZGIConvertToPixmap does, with the same result and the same
// messages (none with `quiet`), but into a band of a few rows that goes to
// `sink` whenever it is full: memory does not grow with the image. `pixmap`
// needs a palette and the image's dimensions, no pixel buffer
// (ZGINewPalette). After the sink first fails it gets nothing more, and
// `sinkFailed` is set; decoding and its messages go on to the end.
bool ZGIDecodeInBands(const ZGIPointers& pointers, RGBA_Pixmap8& pixmap, bool verbose, bool quiet,
                      const ZGIBandSink& sink, bool& sinkFailed);

// ---------------------------------------------------------------------------
// PAM writer

// The header of an RGBA PAM image of `width` x `height` pixels with
// `comment` on its comment line, as ZGIWritePixmapToPAMFile writes it.
std::string ZGIPAMHeader(int width, int height, const char* comment);

// Writes the pixmap as one RGBA PAM image with `comment` on its comment line
// (a carriage return or line feed in it is written as a space). False, with a
// message, when the image could not be written whole. The stream is neither
// flushed nor closed.
bool ZGIWritePixmapToPAMFile(FILE* stream, const RGBA_Pixmap8& pixmap,
                             const char* comment);

// ---------------------------------------------------------------------------
// PNG writer

// Makes the PNG file of the pixmap, with `comment` in a tEXt Comment chunk
// (a carriage return or line feed in it becomes a space) and no time chunk,
// so that the same image always gives the same bytes. An indexed PNG when
// its palette fits 256 entries: the pixmap's first 256 palette entries in
// their order, then one entry for each further pixel value (colour and
// alpha) in order of first appearance, then transparent black if some
// pixel is blank; past 256, entries that no pixel uses are dropped, keeping
// the order; past 256 still, 8-bit RGBA. The pixel values are the pixmap's.
// A pixmap's offsetX other than 0 is written as an oFFs chunk (x, 0, in
// pixels); the PNG reader takes it back. False, with a line naming `comment`
// on standard error, for an empty image (PNG has no image of 0 pixels) or
// when memory runs out; `png` is then unchanged.
bool ZGIEncodePNG(const RGBA_Pixmap8& pixmap, const char* comment, std::string& png);

// As ZGIEncodePNG, the same bytes and messages, for a caller done with the
// pixmap: its pixel buffer serves as the encoder's work space, which saves a
// copy of an RGBA picture, and it is released (ZGIReleasePixmap) whatever
// the result.
bool ZGIEncodePNGReleasing(RGBA_Pixmap8& pixmap, const char* comment, std::string& png);

// ZGIEncodePNG, then the whole file in one write to `stream`: nothing is
// written when the PNG could not be made. False, with a message, when the
// image could not be written whole. The stream is neither flushed nor
// closed.
bool ZGIWritePixmapToPNGFile(FILE* stream, const RGBA_Pixmap8& pixmap, const char* comment);

// As ZGIWritePixmapToPNGFile, the same bytes and messages, for a caller done
// with the pixmap: its pixel buffer serves as the encoder's work space,
// which saves a copy of an RGBA picture, and it is released (ZGIReleasePixmap)
// whatever the result.
bool ZGIWritePixmapToPNGFileReleasing(FILE* stream, RGBA_Pixmap8& pixmap, const char* comment);

// A whole ZGI resource held in memory, read in place (the bytes must stay
// while `pointers` is used): ZGIReadFile's checks and messages, and one line
// for empty data. ZGIRelease frees what it holds.
bool ZGIReadResourceBytes(const unsigned char* data, size_t size, ZGIPointers& pointers);

// A whole ZGI resource held in memory decoded into `pixmap` (its first
// image), within the pixel budget; `name` names it in the messages. False,
// with the reason on standard error and nothing allocated, when it does not
// decode.
bool ZGIDecodeResource(const unsigned char* data, size_t size, const char* name,
                       uint64_t maxPixels, RGBA_Pixmap8& pixmap);

// The PNG file of a whole ZGI resource held in memory (a resource of one
// image, decoded without a fault), with `name` as its comment and in the
// messages. False, with the reason on standard error, when the resource
// does not decode or its picture is past `maxPixels`.
bool ZGIResourceToPNG(const unsigned char* data, size_t size, const char* name,
                      uint64_t maxPixels, std::string& png);

// ---------------------------------------------------------------------------
// PAM and PPM reader

// Reads one image from a Netpbm file: PAM (P7) with the tuple type RGB_ALPHA,
// RGB, GRAYSCALE or GRAYSCALE_ALPHA, or binary PPM (P6), maxval 255, width
// and height 1 to 32767. Fills `pixmap` with RGBA pixels (no palette);
// ZGIReleasePixmap frees them. On failure one line naming `name` is printed
// on standard error, nothing stays allocated and `pixmap` is unchanged. Data
// after the first image draw a warning line and are not read. A picture past
// `maxPixels` is refused from its header, before anything is allocated for
// it, with the budget's line (ZGIWithinPixelBudget) as its one line.
bool ZGIReadPixmapFromPAMFile(FILE* file, const char* name, RGBA_Pixmap8& pixmap,
                              uint64_t maxPixels = ZGI_DEFAULT_MAX_PIXELS);

// ---------------------------------------------------------------------------
// PNG reader

// The eight bytes every PNG file starts with.
constexpr size_t ZGI_PNG_SIGNATURE_SIZE = 8;
bool ZGIIsPNGSignature(const unsigned char* bytes, size_t count);

// Reads a PNG file of any colour type and bit depth, interlaced or not, into
// RGBA pixels: 16-bit samples are scaled to 8 bits with rounding, grey and
// palette images expanded, tRNS honoured; chunks that do not change the
// pixels are ignored. Width and height must be 1 to 32767. For an indexed
// PNG the pixmap's palette holds the PNG's palette as RGBA entries (alpha
// from tRNS), in its order; otherwise it is empty. On failure one line
// naming `name` is printed on standard error (the PNG library's own text
// where it has one), nothing stays allocated and `pixmap` is unchanged. A
// picture past `maxPixels` is refused from its header, as by the PAM reader.
// What the reader holds at once is at most 4 bytes a pixel and a pointer a
// row, besides the libpng's own row buffers.
bool ZGIReadPixmapFromPNGFile(FILE* file, const char* name, RGBA_Pixmap8& pixmap,
                              uint64_t maxPixels = ZGI_DEFAULT_MAX_PIXELS);

// Reads a PAM, PPM or PNG file, told apart by the first bytes.
bool ZGIReadPixmapFromImageFile(FILE* file, const char* name, RGBA_Pixmap8& pixmap,
                                uint64_t maxPixels = ZGI_DEFAULT_MAX_PIXELS);

// ---------------------------------------------------------------------------
// Encoder

// The 5-bit value whose 8-bit expansion (ZGI_5bit_to_8bit) lies nearest to
// `value`; of two equally near ones, the lower.
uint8_t ZGINearest5bit(uint8_t value);

// One pixel of a row as the encoder draws it.
enum class ZGIPixelKind : uint8_t {
  kBlank,   // transparent: drawn by blanks, or left to the row's padding
  kOpaque,  // palette entry `index` with alpha 255: runs and lists
  kAlpha,   // palette entry `index` with the 5-bit alpha `alpha5`
};
struct ZGIRowPixel {
  ZGIPixelKind kind = ZGIPixelKind::kBlank;
  uint8_t index = 0;
  uint8_t alpha5 = 0;
};

// Appends to `out` the draw instructions (without the row length) of the
// shortest row data that draws `pixels`: blanks of up to 64, runs of 2 to 65,
// lists of up to 64, alpha pixels; blanks at the end of the row are left to
// the decoder's padding. Of equally short choices, the one with the fewest
// instructions; then a run before a list, and the longest instruction first.
void ZGIEncodeRow(const ZGIRowPixel* pixels, size_t count, std::string& out);

// What ZGIEncodePixmap did with the colours.
struct ZGIEncodeStats {
  uint32_t colorCount = 0;    // distinct 15-bit colours after mapping
  uint32_t paletteCount = 0;  // palette entries written (at most 256)
  bool reduced = false;       // colours were merged to fit the palette
  int16_t storedRows = 0;     // rows in the data (offsetY)
};

// Encodes an RGBA image as a ZGI resource with one image. Each channel is
// mapped to the nearest 5-bit value; a mapped alpha of 0 gives blanks, of
// 31 opaque pixels, anything else alpha pixels. Up to 256 distinct colours
// are kept exactly; more are reduced to 256 without dithering. Rows after the
// last one with a visible pixel are not stored; uninterpreted fields are
// zero. When the image carries a palette (an indexed PNG) and its colours
// fit, the ZGI palette keeps that palette's order: each colour that a
// visible pixel uses, at the place of the first entry that maps to it. On failure one line is printed on standard error, false is returned
// and `zgi` is unchanged.
bool ZGIEncodePixmap(const RGBA_Pixmap8& image, std::string& zgi, ZGIEncodeStats& stats);

// What a picture that replaces another keeps of it.
struct ZGIEncodeReference {
  std::vector<uint16_t> palette;  // its palette entries as stored, at most 256
  int16_t offsetX = 0;
  bool transparent = false;  // some pixel of it is not fully opaque
};

// The reference a ZGI resource gives: its palette, offset and whether it
// shows any transparency (it is decoded for that, within `maxPixels`). On
// failure one line naming `name` says why and false is returned.
bool ZGIReadEncodeReference(const ZGIPointers& pointers, const char* name, uint64_t maxPixels,
                            ZGIEncodeReference& reference);

// ZGIEncodePixmap with the replaced picture as a reference (none when null):
// the reference's palette entries come first, all of them and in their
// order, so that indexes a game may cycle or tint keep their meaning; an
// indexed picture whose palette begins with them (as zgiconv writes it)
// keeps its further entries and so its indexes; each colour takes the
// first entry that gives it; new colours follow in the order they first
// appear, and only when that passes 256 entries are they reduced into the
// free entries. offsetX is the reference's, or the picture's own
// (`image.offsetX`, a PNG's oFFs) where the reference has none.
bool ZGIEncodePixmap(const RGBA_Pixmap8& image, const ZGIEncodeReference* reference,
                     std::string& zgi, ZGIEncodeStats& stats);

// The warning lines for a picture `name` encoded against `reference`: its
// palette's size changed, or it lost the reference's transparency.
void ZGIWarnAboutReference(const char* name, const RGBA_Pixmap8& image,
                           const ZGIEncodeReference& reference, const ZGIEncodeStats& stats);

#endif
