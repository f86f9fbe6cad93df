// A ZGI resource in memory to a PNG file: the same bytes as the writer
// makes of the decoded image, and false, with the decoder's reason, for
// every resource that does not decode.
#include <gtest/gtest.h>

#include "files.h"
#include "zgi_fixtures.h"

namespace {

// png starts as "untouched", so the failure cases can show that the converter leaves the output
// string alone.
struct Converted {
  bool ok = false;
  std::string err;
  std::string png = "untouched";
};

Converted Convert(const std::string& zgi) {
  Converted c;
  CaptureOutput capture;
  // Every conversion uses the name "r.zgi" and the default pixel budget.
  c.ok = ZGIResourceToPNG(reinterpret_cast<const unsigned char*>(zgi.data()), zgi.size(), "r.zgi",
                          ZGI_DEFAULT_MAX_PIXELS, c.png);
  c.err = capture.Err();
  return c;
}

class PNGExtractTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

}  // namespace

// The expected PNG comes from encoding the worked example's 4 x 2 pixels directly, with a
// two-entry palette of red then blue. Converting the resource must give the same bytes.
TEST_F(PNGExtractTest, AResourceBecomesThePNGOfItsDecodedImage) {
  const std::string pixels = ZGIWorkedExamplePixels();
  std::string copy = pixels;
  RGBA_Pixmap8 pixmap;
  pixmap.width = 4;
  pixmap.height = 2;
  pixmap.pixels = reinterpret_cast<uint8_t*>(&copy[0]);
  pixmap.pixelBytes = static_cast<uint32_t>(copy.size());
  std::string palette = Bytes({0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF});
  pixmap.palette = reinterpret_cast<uint8_t*>(&palette[0]);
  pixmap.paletteCapacity = pixmap.paletteCount = 2;
  std::string expected;
  {
    CaptureOutput capture;
    ASSERT_TRUE(ZGIEncodePNG(pixmap, "r.zgi", expected));
  }
  const Converted c = Convert(BuildZGI(ZGIWorkedExample()));
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(Hex(c.png), Hex(expected));
}

TEST_F(PNGExtractTest, AResourceThatDoesNotDecodeGivesNoPNG) {
  // Three resources that fail in different ways: one claiming two images, one whose row data are
  // cut short, and one with width 0 and no rows.
  ZGIFixture two = ZGIWorkedExample();
  two.imageCount = 2;
  ZGIFixture cut = ZGIWorkedExample();
  cut.rowData = ZGIRow(Bytes({0x81, 0x00}));
  ZGIFixture empty = ZGIWorkedExample();
  empty.width = 0;
  empty.rowData.clear();
  empty.offsetY = 0;
  const std::pair<std::string, std::string> cases[] = {
      {"", "Error finding file length (ZGI file may be empty).\n"},
      {std::string(40, 'x'), "File is not an ZGI resource (signature is invalid).\n"},
      {BuildZGI(two), "r.zgi holds 2 images; only single-image ZGIs convert.\n"},
      {BuildZGI(cut), "Unexpected end of ZGI while reading row length.\n"},
      {BuildZGI(empty), "Cannot write PNG file for r.zgi: the image is 0 x 2 pixels.\n"},
  };
  // Each failure prints exactly the expected line and leaves png as "untouched".
  for (const auto& c : cases) {
    const Converted r = Convert(c.first);
    EXPECT_FALSE(r.ok) << c.second;
    EXPECT_EQ(r.err, c.second);
    EXPECT_EQ(r.png, "untouched");
  }
}
