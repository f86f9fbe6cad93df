// Encoding a picture that replaces another: the replaced picture's palette
// entries keep their indexes, new colours follow, the offset carries over,
// and the warnings say what the new picture changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture.h"
#include "files.h"
#include "image_builder.h"
#include "pixmap_view.h"
#include "zgi_fixtures.h"

namespace {

constexpr uint16_t kRed = 0x7C00, kGreen = 0x03E0, kBlue = 0x001F, kWhite = 0x7FFF;

// A one-row opaque picture of the given 15-bit colours (levels 0 or 255).
TestImage Opaque(const std::vector<uint16_t>& colors) {
  TestImage image = BlankImage(static_cast<int>(colors.size()), 1);
  for (size_t x = 0; x < colors.size(); ++x) {
    uint8_t* p = image.At(static_cast<int>(x), 0);
    p[0] = (colors[x] >> 10 & 31) != 0 ? 255 : 0;
    p[1] = (colors[x] >> 5 & 31) != 0 ? 255 : 0;
    p[2] = (colors[x] & 31) != 0 ? 255 : 0;
    p[3] = 255;
  }
  return image;
}

struct Encoded {
  std::vector<uint16_t> palette;  // as stored
  std::vector<uint8_t> indexes;   // the first row's entries, decoded
  int16_t offsetX = 0;
  ZGIEncodeStats stats;
  std::string zgi;
};

Encoded EncodeAgainst(const RGBA_Pixmap8& image, const ZGIEncodeReference& reference) {
  Encoded result;
  EXPECT_TRUE(ZGIEncodePixmap(image, &reference, result.zgi, result.stats));
  ZGIPointers pointers;
  std::string err;
  EXPECT_TRUE(ReadZGIBytes(result.zgi, pointers, err)) << err;
  for (uint32_t e = 0; e < pointers.colorCount; ++e)
    result.palette.push_back(static_cast<uint16_t>(pointers.palette[2 * e] << 8 |
                                                   pointers.palette[2 * e + 1]));
  result.offsetX = ZGIOffsetX(pointers);
  ZGIRelease(pointers);
  // Every pixel of the fixtures is an opaque single pixel or run: the
  // decoded colour names the entry.
  TestImage decoded;
  ZGIPointers again;
  EXPECT_TRUE(ReadZGIBytes(result.zgi, again, err));
  RGBA_Pixmap8 pixmap;
  EXPECT_TRUE(ZGINewPixmap(again, pixmap));
  EXPECT_TRUE(ZGIConvertToPixmap(again, pixmap, false));
  for (int x = 0; x < pixmap.width; ++x) {
    const uint8_t* p = pixmap.pixels + x * ZGI_RGBA_SIZE;
    const uint16_t color = static_cast<uint16_t>(ZGINearest5bit(p[0]) << 10 |
                                                 ZGINearest5bit(p[1]) << 5 | ZGINearest5bit(p[2]));
    size_t e = 0;
    while (e < result.palette.size() && (result.palette[e] & 0x7FFF) != color) ++e;
    result.indexes.push_back(static_cast<uint8_t>(e));
  }
  ZGIReleasePixmap(pixmap);
  ZGIRelease(again);
  return result;
}

class ZGIEncodeReferenceTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

TEST_F(ZGIEncodeReferenceTest, ReferenceEntriesComeFirstAndKeepTheirIndexes) {
  struct Case {
    const char* what;
    std::vector<uint16_t> reference;
    std::vector<uint16_t> imagePalette;  // an indexed picture's own, or none
    std::vector<uint16_t> pixels;
    std::vector<uint16_t> palette;  // expected, as stored
    std::vector<uint8_t> indexes;
  };
  const Case cases[] = {
      {"unused entries stay; new colours follow in order of first appearance",
       {kGreen, 0x8000 | kRed, kBlue},
       {},
       {kBlue, kWhite, kRed, 0, kWhite},
       {kGreen, 0x8000 | kRed, kBlue, kWhite, 0},
       {2, 3, 1, 4, 3}},
      {"an indexed palette that begins with the reference keeps its further entries",
       {kRed, kBlue},
       {kRed, kBlue, kGreen, kWhite},
       {kWhite, kRed},
       {kRed, kBlue, kGreen, kWhite},
       {3, 0}},
      {"an indexed palette in another order does not reorder the reference",
       {kRed, kBlue},
       {kWhite, kBlue, kRed},
       {kWhite, kBlue, kRed},
       {kRed, kBlue, kWhite},
       {2, 1, 0}},
      {"a colour the reference gives twice takes the first entry",
       {kRed, kBlue, kRed},
       {},
       {kRed, kBlue},
       {kRed, kBlue, kRed},
       {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage image = Opaque(c.pixels);
    RGBA_Pixmap8 pixmap = PixmapView(image);
    TestImage paletteImage = Opaque(c.imagePalette);
    if (!c.imagePalette.empty()) {
      pixmap.palette = reinterpret_cast<uint8_t*>(&paletteImage.rgba[0]);
      pixmap.paletteCapacity = pixmap.paletteCount = static_cast<uint32_t>(c.imagePalette.size());
    }
    ZGIEncodeReference reference;
    reference.palette = c.reference;
    const Encoded encoded = EncodeAgainst(pixmap, reference);
    EXPECT_EQ(encoded.palette, c.palette);
    EXPECT_EQ(encoded.indexes, c.indexes);
    EXPECT_FALSE(encoded.stats.reduced);
  }
}

TEST_F(ZGIEncodeReferenceTest, NewColoursPastTheLastEntryAreReducedIntoTheFreeOnes) {
  // 254 reference entries (greys from the blue and green levels) and a
  // gradient of many new colours: the reference stays whole and in order,
  // the two free entries take the new colours.
  ZGIEncodeReference reference;
  for (uint16_t e = 0; e < 254; ++e) reference.palette.push_back(static_cast<uint16_t>(e * 3));
  TestImage image = GradientImage(32, 32);
  std::string zgi;
  ZGIEncodeStats stats;
  ASSERT_TRUE(ZGIEncodePixmap(PixmapView(image), &reference, zgi, stats));
  EXPECT_TRUE(stats.reduced);
  ASSERT_EQ(stats.paletteCount, 256u);
  ZGIPointers pointers;
  std::string err;
  ASSERT_TRUE(ReadZGIBytes(zgi, pointers, err)) << err;
  for (uint16_t e = 0; e < 254; ++e)
    EXPECT_EQ(pointers.palette[2 * e] << 8 | pointers.palette[2 * e + 1], e * 3) << e;
  ZGIRelease(pointers);

  // A full reference leaves no free entry: every pixel takes its nearest.
  for (uint16_t e = 254; e < 256; ++e) reference.palette.push_back(kWhite);
  ASSERT_TRUE(ZGIEncodePixmap(PixmapView(image), &reference, zgi, stats));
  EXPECT_EQ(stats.paletteCount, 256u);
}

TEST_F(ZGIEncodeReferenceTest, OffsetComesFromTheReferenceElseThePicture) {
  struct Case {
    int16_t reference, picture, written;
  };
  for (const Case& c : {Case{7, 0, 7}, Case{7, -3, 7}, Case{0, -3, -3}, Case{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.reference << " " << c.picture);
    TestImage image = Opaque({kRed});
    RGBA_Pixmap8 pixmap = PixmapView(image);
    pixmap.offsetX = c.picture;
    ZGIEncodeReference reference;
    reference.palette = {kRed};
    reference.offsetX = c.reference;
    EXPECT_EQ(EncodeAgainst(pixmap, reference).offsetX, c.written);
  }
}

TEST_F(ZGIEncodeReferenceTest, ReadFromAPictureAndWarnedAbout) {
  // A translucent reference of three colours at offset 5 (a picture of its
  // own palette keeps its colours sorted).
  TestImage original = Opaque({kRed, kGreen, kBlue});
  original.At(1, 0)[3] = 128;
  std::string zgi;
  ZGIEncodeStats stats;
  ASSERT_TRUE(ZGIEncodePixmap(PixmapView(original), zgi, stats));
  const size_t offsetAt = ZGI_PALETTE_OFFSET + 3 * ZGI_COLOR_ENTRY_SIZE + ZGI_OFFSET_X_OFFSET;
  zgi[offsetAt] = 0;
  zgi[offsetAt + 1] = 5;
  ZGIPointers pointers;
  std::string err;
  ASSERT_TRUE(ReadZGIBytes(zgi, pointers, err)) << err;
  ZGIEncodeReference reference;
  ASSERT_TRUE(ZGIReadEncodeReference(pointers, "old.zgi", ZGI_DEFAULT_MAX_PIXELS, reference));
  EXPECT_EQ(reference.palette, (std::vector<uint16_t>{kBlue, kGreen, kRed}));  // sorted by colour
  EXPECT_EQ(reference.offsetX, 5);
  EXPECT_TRUE(reference.transparent);

  // Past the pixel budget it is refused with a line naming it.
  ZGIEncodeReference untouched;
  {
    CaptureOutput capture;
    EXPECT_FALSE(ZGIReadEncodeReference(pointers, "old.zgi", 2, untouched));
    EXPECT_NE(capture.Err().find("old.zgi"), std::string::npos) << capture.Err();
  }
  EXPECT_TRUE(untouched.palette.empty());
  ZGIRelease(pointers);

  struct Case {
    std::vector<uint16_t> pixels;
    bool translucent;
    const char* warnings;
  };
  const Case cases[] = {
      {{kRed, kGreen, kBlue}, true, ""},
      {{kRed, kGreen, kBlue}, false,
       "Warning: new.png has no transparent pixels; the picture it replaces had some.\n"},
      {{kRed, kWhite}, true, "Warning: new.png has 4 palette entries; the picture it replaces had 3.\n"},
  };
  for (const Case& c : cases) {
    TestImage image = Opaque(c.pixels);
    if (c.translucent) image.At(0, 0)[3] = 0;
    std::string out;
    ASSERT_TRUE(ZGIEncodePixmap(PixmapView(image), &reference, out, stats));
    CaptureOutput capture;
    ZGIWarnAboutReference("new.png", PixmapView(image), reference, stats);
    EXPECT_EQ(capture.Err(), c.warnings);
  }
}

}  // namespace
