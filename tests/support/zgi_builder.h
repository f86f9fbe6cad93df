// Builds ZGI resource bytes from a readable description (file header, palette,
// image header, rows of instruction bytes), all big-endian, independently of
// the codec, so that tests state their input in a few lines.
#ifndef QRV_TEST_ZGI_BUILDER_H
#define QRV_TEST_ZGI_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

struct ZGIFixture {
  std::vector<uint16_t> palette;  // 16-bit colours: 0x7C00 red, 0x03E0 green, 0x001F blue
  int16_t width = 0;
  int16_t height = 0;
  int16_t offsetX = 0;
  int16_t offsetY = 0;  // the number of rows the row data holds
  std::string rowData;  // everything after the image header (see ZGIRow)
  int16_t imageCount = 1;
  uint32_t signature = 0xA57E7001;
  std::string paletteTail;  // bytes between the palette and the image header
};

// One row: its 16-bit big-endian length, then the instruction bytes.
std::string ZGIRow(const std::string& instructions);

// The whole resource. The fields that the format leaves uninterpreted hold
// distinct non-zero bytes, so that a misplaced read shows.
std::string BuildZGI(const ZGIFixture& fixture);

// The file offset of the image header in BuildZGI's output.
uint32_t ZGIImageOffsetOf(const ZGIFixture& fixture);

// Palette colours of most fixtures.
constexpr uint16_t kRed = 0x7C00;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kGreen = 0x03E0;

// The 4 x 2 worked example: row 0 a run of three red pixels and a blank,
// row 1 a translucent blue pixel (alpha index 5) and a list of red and blue.
ZGIFixture ZGIWorkedExample();
// Its decoded RGBA bytes, and its decoding trace.
std::string ZGIWorkedExamplePixels();
extern const char kZGIWorkedExampleTrace[];

// The PAM image zgiconv writes for `pixels` (RGBA bytes) with `comment`.
std::string PAMImage(int width, int height, const std::string& comment, const std::string& pixels);

#endif
