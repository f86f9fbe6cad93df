// The PAM and PPM reader: the accepted forms, and one line naming the file
// for everything else, with nothing allocated and the pixmap untouched.
#include <gtest/gtest.h>

#include "files.h"
#include "image_builder.h"
#include "zgi_fixtures.h"

namespace {

// Outcome of one read: whether the reader returned true, everything it printed to the error
// stream, the pixmap's fields after the call, and the pixel bytes, copied only when the read
// succeeded.
struct ReadResult {
  bool ok = false;
  std::string err;
  RGBA_Pixmap8 pixmap;  // released; size fields kept for checks
  std::string pixels;
};

// Writes the bytes to an anonymous temporary file and reads it under the name "in.pam", so every
// expected message names that file. Pixel bytes are copied out before ZGIReleasePixmap runs,
// because the returned pixmap copy must not point at released memory.
ReadResult ReadImage(const std::string& bytes) {
  ReadResult result;
  FILE* file = tmpfile();
  fwrite(bytes.data(), 1, bytes.size(), file);
  // fwrite leaves the position at the end; without the rewind the reader would meet end of file at
  // once and every case would look empty.
  rewind(file);
  RGBA_Pixmap8 pixmap;
  pixmap.offsetX = 77;  // must survive a failure
  {
    CaptureOutput capture;
    result.ok = ZGIReadPixmapFromPAMFile(file, "in.pam", pixmap);
    result.err = capture.Err();
  }
  fclose(file);
  // On failure nothing is copied: the tests expect pixelBytes to stay 0, and then there are no
  // pixels to read.
  if (result.ok) result.pixels.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
  result.pixmap = pixmap;
  result.pixmap.pixels = nullptr;
  ZGIReleasePixmap(pixmap);
  return result;
}

// Two pixels: an orange one with alpha 0x80 and a grey-blue one with alpha 0x40.
TestImage TwoPixels() {
  TestImage image = BlankImage(2, 1);
  image.rgba = Bytes({0xF0, 0x80, 0x10, 0x80, 0x20, 0x30, 0x40, 0x40});
  return image;
}

class PAMReaderTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

}  // namespace

TEST_F(PAMReaderTest, EveryAcceptedFormBecomesRGBA) {
  struct Case {
    std::string file;
    std::string pixels;
  };
  // One image in every form; the expected bytes show what each form keeps. RGB and PPM carry no
  // alpha, so both pixels come back with alpha 0xFF. The grey forms give one value a pixel,
  // repeated in R, G and B (0xF0 and 0x20 here), and keep 0x80 and 0x40 only in GRAYSCALE_ALPHA.
  const TestImage image = TwoPixels();
  const Case cases[] = {
      {PAMFile(image, "RGB_ALPHA"), Bytes({0xF0, 0x80, 0x10, 0x80, 0x20, 0x30, 0x40, 0x40})},
      {PAMFile(image, "RGB"), Bytes({0xF0, 0x80, 0x10, 0xFF, 0x20, 0x30, 0x40, 0xFF})},
      {PAMFile(image, "GRAYSCALE"), Bytes({0xF0, 0xF0, 0xF0, 0xFF, 0x20, 0x20, 0x20, 0xFF})},
      {PAMFile(image, "GRAYSCALE_ALPHA"), Bytes({0xF0, 0xF0, 0xF0, 0x80, 0x20, 0x20, 0x20, 0x40})},
      {PPMFile(image), Bytes({0xF0, 0x80, 0x10, 0xFF, 0x20, 0x30, 0x40, 0xFF})},
      // Comments, blank lines, any order, white space around values, CR LF
      // line ends.
      {"P7\r\n# made by hand\n\nTUPLTYPE  RGB_ALPHA \n  MAXVAL 255 \nDEPTH\t4\n"
       "HEIGHT 1\nWIDTH 2\r\nENDHDR\n" + Bytes({1, 2, 3, 4, 5, 6, 7, 8}),
       Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {"P6 # comment\n2# another\n 1\n255\n" + Bytes({1, 2, 3, 4, 5, 6}),
       Bytes({1, 2, 3, 255, 4, 5, 6, 255})},
  };
  for (const Case& c : cases) {
    ReadResult r = ReadImage(c.file);
    ASSERT_TRUE(r.ok) << c.file.substr(0, 40) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.pixmap.width, 2);
    EXPECT_EQ(r.pixmap.height, 1);
    // The result is always width x height x 4 bytes of RGBA, whatever DEPTH the file had: 2 x 1 x
    // 4 = 8.
    EXPECT_EQ(r.pixmap.pixelBytes, 8u);
    EXPECT_EQ(Hex(r.pixels), Hex(c.pixels)) << c.file.substr(0, 40);
  }
}

TEST_F(PAMReaderTest, EverythingElseIsOneLineNamingTheFile) {
  // The 64 bytes after ENDHDR are more than the 16 a 2 x 2 RGB_ALPHA image needs, so missing data
  // is never why these cases fail.
  auto pam = [](const std::string& header) { return "P7\n" + header + "ENDHDR\n" + std::string(64, 'x'); };
  // A complete, valid header for 2 x 2 RGB_ALPHA, which needs 2 x 2 x 4 = 16 pixel bytes; the case
  // given 15 'x' bytes falls one short.
  const std::string ok = "WIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n";
  struct Case {
    std::string file;
    std::string problem;
  };
  // The expected texts carry the values that were read. An unprintable byte in a keyword shows as
  // '?'. A width too long to parse is reported as beyond 999999999. A header promising 8192 x 4096
  // x 4 = 134217728 bytes reports the 3 bytes that are present.
  const Case cases[] = {
      {"", "the file is empty"},
      {"GIF89a", "not a PAM (P7) or PPM (P6) image"},
      {"P5\n2 2\n255\n", "not a PAM (P7) or PPM (P6) image"},
      {"P7 332\n", "not a PAM (P7) or PPM (P6) image"},
      {"P7\nWIDTH 2\n", "PAM header ends before ENDHDR"},
      {"P7\nWIDTH 2\nHEIGHT 2", "PAM header ends before ENDHDR"},
      {"P7\n" + std::string(2000, '#'), "PAM header line longer than 1024 bytes"},
      {pam("COLORS 3\n"), "unknown PAM header keyword \"COLORS\""},
      {pam("WID\x01TH 3\n"), "unknown PAM header keyword \"WID?TH\""},
      {pam("WIDTH 2\nWIDTH 3\n"), "PAM header gives WIDTH twice"},
      {pam("WIDTH 2x\n"), "WIDTH \"2x\" is not a number"},
      {pam("WIDTH -2\n"), "WIDTH \"-2\" is not a number"},
      {pam("HEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\n"), "PAM header has no WIDTH"},
      {pam("WIDTH 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB\n"), "PAM header has no HEIGHT"},
      {pam("WIDTH 2\nHEIGHT 2\nMAXVAL 255\nTUPLTYPE RGB\n"), "PAM header has no DEPTH"},
      {pam("WIDTH 2\nHEIGHT 2\nDEPTH 4\nTUPLTYPE RGB\n"), "PAM header has no MAXVAL"},
      {pam("WIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\n"), "PAM header has no TUPLTYPE"},
      {pam("WIDTH 0\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
       "WIDTH 0 is out of range (1 to 32767)"},
      {pam("WIDTH 2\nHEIGHT 32768\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
       "HEIGHT 32768 is out of range (1 to 32767)"},
      {pam("WIDTH 99999999999999999999\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
       "WIDTH beyond 999999999 is out of range (1 to 32767)"},
      {pam("WIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\n"),
       "MAXVAL 65535 is not supported (only 255)"},
      {pam("WIDTH 2\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE BLACKANDWHITE\n"),
       "TUPLTYPE \"BLACKANDWHITE\" is not supported (RGB_ALPHA, RGB, GRAYSCALE or GRAYSCALE_ALPHA)"},
      {pam("WIDTH 2\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n"),
       "DEPTH 3 does not match TUPLTYPE RGB_ALPHA (DEPTH 4)"},
      {"P7\n" + ok + "ENDHDR\n" + std::string(15, 'x'), "the pixel data end after 15 of 16 bytes"},
      // A header that promises the largest image within the pixel budget
      // reads only what is there.
      {"P7\nWIDTH 8192\nHEIGHT 4096\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\nabc",
       "the pixel data end after 3 of 134217728 bytes"},
      {"P6\n", "PPM header ends before its width"},
      {"P6\n2 2", "PPM header ends after its height"},
      {"P6\nx 2 255\n", "PPM width is not a number"},
      {"P6\n2 2 255x", "PPM maxval is not followed by white space"},
      {"P6\n2 40000 255\n", "height 40000 is out of range (1 to 32767)"},
      {"P6\n2 2 65535\n", "maxval 65535 is not supported (only 255)"},
      {"P6\n2 2 255\n" + std::string(11, 'x'), "the pixel data end after 11 of 12 bytes"},
  };
  // Each refusal is one line naming in.pam. offsetX still at 77 shows the pixmap was not touched,
  // and pixelBytes 0 shows no pixel memory was kept.
  for (const Case& c : cases) {
    ReadResult r = ReadImage(c.file);
    EXPECT_FALSE(r.ok) << c.problem;
    EXPECT_EQ(r.err, "Error reading image file in.pam: " + c.problem + ".\n");
    EXPECT_EQ(r.pixmap.offsetX, 77) << c.problem;
    EXPECT_EQ(r.pixmap.pixelBytes, 0u) << c.problem;
  }
}

TEST_F(PAMReaderTest, DataAfterTheFirstImageDrawAWarning) {
  // One whole PAM file, read twice over. The result must be the first image's pixels and a
  // warning, not a failure.
  const std::string one = PAMFile(TwoPixels());
  ReadResult r = ReadImage(one + one);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.err,
            "Warning: image file in.pam holds more data after its first image; only that image "
            "is encoded.\n");
  EXPECT_EQ(Hex(r.pixels), Hex(TwoPixels().rgba));
}
