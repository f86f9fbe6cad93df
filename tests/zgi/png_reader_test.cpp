// The PNG reader on files built byte by byte: every colour type and bit
// depth, tRNS, interlacing, 16-bit rounding; and one line naming the file
// for every broken one, cut anywhere, with nothing allocated and the pixmap
// untouched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "files.h"
#include "image_builder.h"
#include "png_builder.h"
#include "posix_only.h"
#include "zgi_fixtures.h"

namespace {

// offsetX is copied whether or not the read succeeds, so the tests can see that a failure left it
// at 77. Pixels, palette and size are copied only on success.
struct ReadResult {
  bool ok = false;
  std::string err;
  std::string pixels;
  std::string palette;  // RGBA entries
  int width = 0, height = 0;
  int16_t offsetX = 0;
};

// throughImageFile picks ZGIReadPixmapFromImageFile, which tells the formats apart from the file's
// bytes, over the PNG-only reader. The rest is the same temporary-file round trip under the name
// "in.png".
ReadResult ReadPNG(const std::string& bytes, bool throughImageFile = false) {
  ReadResult result;
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  rewind(file);
  RGBA_Pixmap8 pixmap;
  pixmap.offsetX = 77;  // must survive a failure
  {
    CaptureOutput capture;
    result.ok = throughImageFile ? ZGIReadPixmapFromImageFile(file, "in.png", pixmap)
                                 : ZGIReadPixmapFromPNGFile(file, "in.png", pixmap);
    result.err = capture.Err();
  }
  fclose(file);
  result.offsetX = pixmap.offsetX;
  if (result.ok) {
    result.pixels.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
    // The palette comes back as paletteCount RGBA entries of 4 bytes each, with tRNS alpha already
    // applied.
    result.palette.assign(reinterpret_cast<const char*>(pixmap.palette), pixmap.paletteCount * 4);
    result.width = pixmap.width;
    result.height = pixmap.height;
  }
  ZGIReleasePixmap(pixmap);
  return result;
}

// Colour type numbers as stored in a PNG IHDR chunk.
constexpr int kGrey = 0, kRGB = 2, kPalette = 3, kGreyAlpha = 4, kRGBA = 6;

// A 16-bit value, high byte first, the order PNG uses for 16-bit samples and tRNS values;
// Bytes2(0x12FF) is 12 FF.
std::string Bytes2(uint16_t v) { return Bytes({v >> 8, v & 0xFF}); }

// Two PLTE entries of three bytes each: entry 0 red, entry 1 blue.
const PNGChunk kRedBluePLTE = {"PLTE", Bytes({0xFF, 0, 0, 0, 0, 0xFF})};

class PNGReaderTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

}  // namespace

TEST_F(PNGReaderTest, EveryColourTypeAndBitDepthBecomesRGBA) {
  struct Case {
    const char* what;
    std::string png;
    std::string pixels;
    std::string palette;
  };
  // Low bit depths pack several pixels a byte, high bits first, and scale to 0..255. grey 1: 0xA0
  // is 1010 0000, giving white, black, white, black. grey 2: 0x1B is 00 01 10 11, giving 0, 85,
  // 170, 255 in steps of 255 / 3. grey 4: 0x3F holds 3 and 15, giving 3 x 17 = 0x33 and 255. With
  // tRNS, only the grey equal to it (0x10) gets alpha 0.
  const Case cases[] = {
      {"grey 1", SimplePNG(4, 1, 1, kGrey, {Bytes({0xA0})}),
       Bytes({255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}), ""},
      {"grey 2", SimplePNG(4, 1, 2, kGrey, {Bytes({0x1B})}),
       Bytes({0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}), ""},
      {"grey 4", SimplePNG(2, 1, 4, kGrey, {Bytes({0x3F})}),
       Bytes({0x33, 0x33, 0x33, 255, 255, 255, 255, 255}), ""},
      {"grey 8 with tRNS", SimplePNG(2, 1, 8, kGrey, {Bytes({0x10, 0xF0})}, {{"tRNS", Bytes2(0x10)}}),
       Bytes({0x10, 0x10, 0x10, 0, 0xF0, 0xF0, 0xF0, 255}), ""},
      // 0x12FF / 257 is 18.9: rounded, not cut.
      {"grey 16", SimplePNG(2, 1, 16, kGrey, {Bytes2(0x12FF) + Bytes2(0xFFFF)}),
       Bytes({0x13, 0x13, 0x13, 255, 255, 255, 255, 255}), ""},
      {"grey and alpha 8", SimplePNG(1, 1, 8, kGreyAlpha, {Bytes({0x40, 0x80})}),
       Bytes({0x40, 0x40, 0x40, 0x80}), ""},
      {"grey and alpha 16", SimplePNG(1, 1, 16, kGreyAlpha, {Bytes2(0x12FF) + Bytes2(0x8080)}),
       Bytes({0x13, 0x13, 0x13, 0x80}), ""},
      {"RGB 8 with tRNS",
       SimplePNG(2, 1, 8, kRGB, {Bytes({1, 2, 3, 4, 5, 6})},
                 {{"tRNS", Bytes2(1) + Bytes2(2) + Bytes2(3)}}),
       Bytes({1, 2, 3, 0, 4, 5, 6, 255}), ""},
      {"RGB 16", SimplePNG(1, 1, 16, kRGB, {Bytes2(0x12FF) + Bytes2(0) + Bytes2(0xFFFF)}),
       Bytes({0x13, 0, 0xFF, 0xFF}), ""},
      {"RGBA 8", SimplePNG(1, 1, 8, kRGBA, {Bytes({1, 2, 3, 4})}), Bytes({1, 2, 3, 4}), ""},
      {"RGBA 16",
       SimplePNG(1, 1, 16, kRGBA, {Bytes2(0x12FF) + Bytes2(0x0100) + Bytes2(0xFF00) + Bytes2(0x8080)}),
       Bytes({0x13, 0x01, 0xFE, 0x80}), ""},
      {"palette 1 with a short tRNS",
       SimplePNG(2, 1, 1, kPalette, {Bytes({0x80})}, {kRedBluePLTE, {"tRNS", Bytes({0x80})}}),
       Bytes({0, 0, 255, 255, 255, 0, 0, 0x80}), Bytes({255, 0, 0, 0x80, 0, 0, 255, 255})},
      {"palette 2", SimplePNG(3, 1, 2, kPalette, {Bytes({0x44})}, {kRedBluePLTE}),
       Bytes({0, 0, 255, 255, 255, 0, 0, 255, 0, 0, 255, 255}),
       Bytes({255, 0, 0, 255, 0, 0, 255, 255})},
      {"palette 4", SimplePNG(2, 1, 4, kPalette, {Bytes({0x10})}, {kRedBluePLTE}),
       Bytes({0, 0, 255, 255, 255, 0, 0, 255}), Bytes({255, 0, 0, 255, 0, 0, 255, 255})},
      {"palette 8, ancillary chunks ignored",
       SimplePNG(2, 1, 8, kPalette, {Bytes({1, 1})},
                 {{"gAMA", BE32(45455)}, kRedBluePLTE, {"tEXt", std::string("Comment\0x", 9)},
                  {"prVt", "private"}}),
       Bytes({0, 0, 255, 255, 0, 0, 255, 255}), Bytes({255, 0, 0, 255, 0, 0, 255, 255})},
  };
  // 16-bit samples are divided by 257 and rounded: 0x0100 is 256 / 257, giving 1; 0xFF00 is 65280
  // / 257, about 254.0, giving 0xFE; 0x8080 is exactly 128. A one-byte tRNS sets only palette
  // entry 0's alpha to 0x80, and later entries stay 255. In palette 2, 0x44 is 01 00 01 00: three
  // pixels blue, red, blue, with the last two bits unused.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReadResult r = ReadPNG(c.png);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Hex(r.pixels), Hex(c.pixels));
    EXPECT_EQ(Hex(r.palette), Hex(c.palette));
    EXPECT_EQ(static_cast<size_t>(r.width * r.height * 4), c.pixels.size());
  }
}

TEST_F(PNGReaderTest, InterlacedRowsArriveInPlace) {
  // A 2 x 2 grey image in Adam7 passes: pass 1 holds pixel (0,0), pass 6
  // pixel (1,0), pass 7 the second row.
  const std::string raw = Bytes({0, 0x10, 0, 0x20, 0, 0x30, 0x40});
  // The last IHDR value, 1, asks for Adam7 interlacing. Each pass row in raw begins with filter
  // byte 0, so raw holds 0 10, then 0 20, then 0 30 40.
  const std::string png = BuildPNG({{"IHDR", IHDRData(2, 2, 8, kGrey, 1)},
                                    {"IDAT", StoredZlib(raw)},
                                    {"IEND", ""}});
  const ReadResult r = ReadPNG(png);
  ASSERT_TRUE(r.ok) << r.err;
  EXPECT_EQ(Hex(r.pixels), Hex(Bytes({0x10, 0x10, 0x10, 255, 0x20, 0x20, 0x20, 255,  //
                                      0x30, 0x30, 0x30, 255, 0x40, 0x40, 0x40, 255})));

  // The same passes of palette indices, widened to RGBA in place.
  const std::string indexed = BuildPNG({{"IHDR", IHDRData(2, 2, 8, kPalette, 1)},
                                        kRedBluePLTE,
                                        {"tRNS", Bytes({0x80})},
                                        {"IDAT", StoredZlib(Bytes({0, 1, 0, 0, 0, 0, 1}))},
                                        {"IEND", ""}});
  // The indices are 1, 0 in the first row and 0, 1 in the second: blue, then red with the tRNS
  // alpha 0x80, then red 0x80, then blue.
  const ReadResult p = ReadPNG(indexed);
  ASSERT_TRUE(p.ok) << p.err;
  EXPECT_EQ(Hex(p.pixels), Hex(Bytes({0, 0, 255, 255, 255, 0, 0, 0x80,  //
                                      255, 0, 0, 0x80, 0, 0, 255, 255})));
}

TEST_F(PNGReaderTest, AFileCutAnywhereIsRefused) {
  const std::string png =
      SimplePNG(2, 1, 1, kPalette, {Bytes({0x80})}, {kRedBluePLTE, {"tRNS", Bytes({0x80})}});
  // The whole file must read, so every failure below comes from the cut alone.
  ASSERT_TRUE(ReadPNG(png).ok);
  for (size_t length = 0; length < png.size(); ++length) {
    const ReadResult r = ReadPNG(png.substr(0, length));
    EXPECT_FALSE(r.ok) << length;
    EXPECT_EQ(r.offsetX, 77) << length;
    // Under 8 bytes the signature is incomplete and the file is not recognised. From 8 bytes on,
    // the signature matches and the reader runs out of data.
    const std::string expected =
        length < 8 ? "Error reading image file in.png: not a PNG image.\n"
                   : "Error reading image file in.png: the file ends early.\n";
    EXPECT_EQ(r.err, expected) << length;
  }
}

TEST_F(PNGReaderTest, BrokenFilesGiveOneLineWithTheProblem) {
  struct Case {
    std::string png;
    std::string problem;
  };
  std::string badCRC = SimplePNG(1, 1, 8, kGrey, {Bytes({0})});
  // The signature (8) plus IHDR's length and type (8) plus its 13 data bytes lands on the first
  // byte of IHDR's CRC. Flipping that byte's low bit must make the CRC check fail.
  badCRC[8 + 8 + 13] ^= 1;
  // A zlib stream header followed by bytes whose first deflate block has a type the decoder
  // refuses.
  std::string badZlib = BuildPNG({{"IHDR", IHDRData(1, 1, 8, kGrey)}, {"IDAT", "\x78\x01garbage"},
                                  {"IEND", ""}});
  // Width 40000, height 32768, width 0 and 4-bit RGB are all refused from IHDR. Index 5 into a
  // 2-entry palette, a palette image without PLTE, and a 2 x 2 image given data for one row only
  // are refused later.
  const Case cases[] = {
      {"\x89PNX\r\n\x1a\n", "not a PNG image"},
      {badCRC, "IHDR: CRC error"},
      {SimplePNG(40000, 1, 8, kGrey, {}), "Invalid IHDR data (Image width exceeds user limit in IHDR)"},
      {SimplePNG(1, 32768, 8, kGrey, {}), "Invalid IHDR data (Image height exceeds user limit in IHDR)"},
      {SimplePNG(0, 1, 8, kGrey, {}), "Invalid IHDR data (Image width is zero in IHDR)"},
      {SimplePNG(1, 1, 4, kRGB, {Bytes({0})}), "Invalid IHDR data (Invalid color type/bit depth combination in IHDR)"},
      {SimplePNG(2, 1, 8, kPalette, {Bytes({1, 5})}, {kRedBluePLTE}),
       "pixel 1 uses palette entry 5 of 2"},
      {SimplePNG(1, 1, 8, kPalette, {Bytes({0})}), "IDAT: Missing PLTE before IDAT"},
      {badZlib, "IDAT: invalid block type"},
      {SimplePNG(2, 2, 8, kGrey, {Bytes({1, 2})}), "Not enough image data"},
      // 5000 x 5000 RGBA (within the pixel budget) from a few dozen bytes:
      // refused before allocating.
      {SimplePNG(5000, 5000, 8, kRGBA, {}), "the image is larger than the file can hold"},
  };
  // Each refusal is the single line naming in.png, and offsetX stays 77.
  for (const Case& c : cases) {
    const ReadResult r = ReadPNG(c.png);
    EXPECT_FALSE(r.ok) << c.problem;
    EXPECT_EQ(r.offsetX, 77);
    EXPECT_EQ(r.err, "Error reading image file in.png: " + c.problem + ".\n");
  }
}

// The format-detecting reader picks the PNG or PAM path from the leading bytes. Anything else gets
// a message listing all three formats, and an empty file gets its own message.
TEST_F(PNGReaderTest, TheImageFileReaderTellsPNGFromNetpbm) {
  const ReadResult png = ReadPNG(SimplePNG(1, 1, 8, kRGBA, {Bytes({1, 2, 3, 4})}), true);
  EXPECT_TRUE(png.ok);
  EXPECT_EQ(Hex(png.pixels), "01 02 03 04");
  const ReadResult pam = ReadPNG(
      "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\x04", true);
  EXPECT_TRUE(pam.ok);
  EXPECT_EQ(Hex(pam.pixels), "01 02 03 04");
  const ReadResult gif = ReadPNG("GIF89a", true);
  EXPECT_FALSE(gif.ok);
  EXPECT_EQ(gif.err, "Error reading image file in.png: not a PAM (P7), PPM (P6) or PNG image.\n");
  const ReadResult empty = ReadPNG("", true);
  EXPECT_EQ(empty.err, "Error reading image file in.png: the file is empty.\n");
}

// A pipe cannot be rewound or measured with ftell. These cases show that the oversized header and
// the cut file are still refused when the input is a pipe.
TEST_F(PNGReaderTest, APipeIsReadWholeAndStillChecked) {
  struct Case {
    std::string png;
    bool ok;
    std::string err;
  };
  const Case cases[] = {
      {SimplePNG(1, 1, 8, kRGBA, {Bytes({1, 2, 3, 4})}), true, ""},
      {SimplePNG(5000, 5000, 8, kRGBA, {}), false,
       "Error reading image file in.png: the image is larger than the file can hold.\n"},
      {SimplePNG(1, 1, 8, kRGBA, {}).substr(0, 8), false,
       "Error reading image file in.png: the file ends early.\n"},
  };
  for (const Case& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.png.data(), c.png.size()), static_cast<ssize_t>(c.png.size()));
    // Closing the write end lets the reader meet end of file after the last byte instead of
    // waiting for more.
    close(fds[1]);
    FILE* file = fdopen(fds[0], "rb");
    RGBA_Pixmap8 pixmap;
    CaptureOutput capture;
    EXPECT_EQ(ZGIReadPixmapFromPNGFile(file, "in.png", pixmap), c.ok);
    EXPECT_EQ(capture.Err(), c.err);
    if (c.ok) {
      EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(pixmap.pixels), pixmap.pixelBytes)),
                "01 02 03 04");
    }
    ZGIReleasePixmap(pixmap);
    fclose(file);
  }
}

TEST_F(PNGReaderTest, TheImageMayNeedUpTo1032TimesTheFilesBytes) {
  // Two grey pixels a row store 3 bytes with the filter byte; the file's
  // length does not depend on the height.
  const size_t fileBytes = SimplePNG(2, 1, 8, kGrey, {}).size();
  // The limit is 1032 image bytes for each file byte. A 2-pixel grey row takes 3 bytes, so fits
  // rows need about fileBytes x 1032 bytes, with the integer division rounding down. That height
  // passes the check and fails later for lack of data; one row more is refused before reading.
  const uint32_t fits = static_cast<uint32_t>(fileBytes * 1032 / 3);
  const ReadResult atLimit = ReadPNG(SimplePNG(2, fits, 8, kGrey, {}));
  EXPECT_EQ(atLimit.err, "Error reading image file in.png: Not enough image data.\n");
  const ReadResult beyond = ReadPNG(SimplePNG(2, fits + 1, 8, kGrey, {}));
  EXPECT_EQ(beyond.err, "Error reading image file in.png: the image is larger than the file can hold.\n");
}

// Every reader refuses a picture past the pixel budget from its header, with
// the budget's one line and nothing else; a picture of exactly the budget is
// read. A header alone claiming 32767 x 32767 meets the default budget.
TEST_F(PNGReaderTest, EveryReaderRefusesAPicturePastTheBudgetFromItsHeader) {
  TestImage image = BlankImage(3, 2);
  // Distinct byte values (i x 7), so a misplaced byte would show.
  for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<char>(i * 7);
  const std::string rgba(image.rgba);
  struct Case {
    const char* what;
    std::string file;
    uint64_t maxPixels;
    bool ok;
    std::string err;
  };
  // A 3 x 2 image is 6 pixels, so a budget of 5 refuses every format and 6 reads it. 32767 x 32767
  // is 1073676289 pixels, past the default 33554432. 8192 x 4096 is exactly 33554432, so that PAM
  // header passes, then fails on its 8192 x 4096 x 3 = 100663296 missing bytes.
  const std::string past6 = "in.img is 3 x 2 pixels, past the budget of 5 pixels.\n";
  const std::string pastDefault = "in.img is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n";
  // Two rows of 3 RGBA pixels, 12 bytes each.
  const std::string rgbaPNG = SimplePNG(3, 2, 8, kRGBA, {rgba.substr(0, 12), rgba.substr(12)});
  // 1-bit indices: 0x40 gives 0, 1, 0 and 0xA0 gives 1, 0, 1.
  const std::string indexedPNG =
      SimplePNG(3, 2, 1, kPalette, {Bytes({0x40}), Bytes({0xA0})}, {kRedBluePLTE});
  const Case cases[] = {
      {"PNG", rgbaPNG, 5, false, past6},
      {"PNG at the budget", rgbaPNG, 6, true, ""},
      {"indexed PNG", indexedPNG, 5, false, past6},
      {"indexed PNG at the budget", indexedPNG, 6, true, ""},
      {"PAM", PAMFile(image), 5, false, past6},
      {"PAM at the budget", PAMFile(image), 6, true, ""},
      {"PPM", PPMFile(image), 5, false, past6},
      {"PPM at the budget", PPMFile(image), 6, true, ""},
      {"PNG header", SimplePNG(32767, 32767, 1, kPalette, {}, {kRedBluePLTE}), ZGI_DEFAULT_MAX_PIXELS,
       false, pastDefault},
      {"PAM header",
       "P7\nWIDTH 32767\nHEIGHT 32767\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
       ZGI_DEFAULT_MAX_PIXELS, false, pastDefault},
      {"PPM header", "P6 32767 32767 255\n", ZGI_DEFAULT_MAX_PIXELS, false, pastDefault},
      // 8192 x 4096 is the default budget exactly: the data are missed instead.
      {"PAM header at the default budget",
       "P7\nWIDTH 8192\nHEIGHT 4096\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n",
       ZGI_DEFAULT_MAX_PIXELS, false,
       "Error reading image file in.img: the pixel data end after 0 of 100663296 bytes.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FILE* file = tmpfile();
    fwrite(c.file.data(), 1, c.file.size(), file);
    rewind(file);
    RGBA_Pixmap8 pixmap;
    pixmap.offsetX = 77;  // must survive a refusal
    CaptureOutput capture;
    // The fourth argument is the pixel budget for this read.
    EXPECT_EQ(ZGIReadPixmapFromImageFile(file, "in.img", pixmap, c.maxPixels), c.ok);
    EXPECT_EQ(capture.Err(), c.err);
    if (c.ok) {
      EXPECT_EQ(pixmap.width, 3);
      EXPECT_EQ(pixmap.height, 2);
    } else {
      // A refusal leaves the pixmap as it was: offsetX 77 and no pixels.
      EXPECT_EQ(pixmap.offsetX, 77);
      EXPECT_EQ(pixmap.pixels, nullptr);
    }
    ZGIReleasePixmap(pixmap);
    fclose(file);
  }
}
