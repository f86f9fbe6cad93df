// The colour scale, palette conversion and the pixmap's allocation.
#include <gtest/gtest.h>

#include "files.h"
#include "zgi_fixtures.h"

namespace {

// Each test starts with InitPlatformQuietly. Read builds a fixture from a palette and size with
// BuildZGI and parses it. The caller owns the returned pointers and must pass them to ZGIRelease.
// A failed parse is only an EXPECT, so Read still returns.
class ZGIPaletteTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }

  // Reads a fixture whose rows do not matter.
  ZGIPointers Read(std::vector<uint16_t> palette, int16_t width = 2, int16_t height = 2) {
    ZGIFixture f;
    f.palette = palette;
    f.width = width;
    f.height = height;
    ZGIPointers p;
    std::string err;
    EXPECT_TRUE(ReadZGIBytes(BuildZGI(f), p, err));
    return p;
  }
};

// Dumps only the first paletteCount entries, four RGBA bytes each; any capacity beyond
// paletteCount is not shown.
std::string Entries(const RGBA_Pixmap8& pixmap) {
  return Hex(std::string(reinterpret_cast<const char*>(pixmap.palette), pixmap.paletteCount * 4));
}

}  // namespace

TEST(ZGIColorScale, RoundsToNearestRatherThanReplicatingBits) {
  // (i*255+15)/31 rounds i*255/31 to the nearest integer. For example, i=3 gives 780/31 = 25.16,
  // so 25; i=24 gives 6135/31 = 197.9, so 197.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(ZGI_5bit_to_8bit[i], (i * 255 + 15) / 31) << i;
  // Where bit replication would give 24, 57, 198, 231.
  EXPECT_EQ(ZGI_5bit_to_8bit[3], 25);
  EXPECT_EQ(ZGI_5bit_to_8bit[7], 58);
  EXPECT_EQ(ZGI_5bit_to_8bit[24], 197);
  EXPECT_EQ(ZGI_5bit_to_8bit[28], 230);
  EXPECT_EQ(ZGI_5bit_to_8bit[1], 8);
  EXPECT_EQ(ZGI_5bit_to_8bit[15], 123);
  EXPECT_EQ(ZGI_5bit_to_8bit[16], 132);
  EXPECT_EQ(ZGI_5bit_to_8bit[31], 255);
}

TEST_F(ZGIPaletteTest, ConvertsEntriesOpaqueIgnoringBit15) {
  // 0xFC00 differs from red only in bit 15, and 0x8000 from black only in bit 15, so each pair
  // converts alike. 0x018C splits into 0,12,12, and level 12 maps to 99 (0x63). 0x1CE7 splits into
  // 7,7,7, and level 7 maps to 58 (0x3a).
  ZGIPointers p = Read({0x7C00, 0xFC00, 0x0000, 0x018C, 0x8000, 0x1CE7});
  RGBA_Pixmap8 pixmap;
  CaptureOutput capture;
  ASSERT_TRUE(ZGINewPixmap(p, pixmap));
  // ZGINewPixmap sizes the palette to the colour count but leaves it empty; only ZGIConvertPalette
  // fills paletteCount.
  EXPECT_EQ(pixmap.paletteCapacity, 6u);
  EXPECT_EQ(pixmap.paletteCount, 0u);
  ASSERT_TRUE(ZGIConvertPalette(p, pixmap));
  const std::string expected =
      "ff 00 00 ff ff 00 00 ff 00 00 00 ff 00 63 63 ff 00 00 00 ff 3a 3a 3a ff";
  EXPECT_EQ(Entries(pixmap), expected);
  ASSERT_TRUE(ZGIConvertPalette(p, pixmap));  // converting again changes nothing
  EXPECT_EQ(Entries(pixmap), expected);
  EXPECT_EQ(capture.Err(), "");
  ZGIReleasePixmap(pixmap);
  ZGIRelease(p);
}

TEST_F(ZGIPaletteTest, RefusesAPaletteLargerThanTheSpaceAllocated) {
  ZGIPointers small = Read({kRed});
  ZGIPointers large = Read({kBlue, kGreen});
  RGBA_Pixmap8 pixmap;
  ASSERT_TRUE(ZGINewPixmap(small, pixmap));
  ASSERT_TRUE(ZGIConvertPalette(small, pixmap));
  CaptureOutput capture;
  // The pixmap was allocated for small's single entry, so large's two entries do not fit. The call
  // fails and leaves the entry already converted unchanged.
  EXPECT_FALSE(ZGIConvertPalette(large, pixmap));
  EXPECT_EQ(capture.Err(), "Not enough palette space allocated in ZGIConvertPalette! \n");
  EXPECT_EQ(Entries(pixmap), "ff 00 00 ff");
  ZGIReleasePixmap(pixmap);
  ZGIRelease(small);
  ZGIRelease(large);
}

TEST_F(ZGIPaletteTest, NewPixmapCopiesTheHeaderAndStartsTransparent) {
  ZGIFixture f;
  f.palette = {kRed, kBlue, kGreen};
  f.width = 3;
  f.height = 2;
  f.offsetX = -7;
  f.offsetY = 9;
  ZGIPointers p;
  std::string err;
  ASSERT_TRUE(ReadZGIBytes(BuildZGI(f), p, err));
  RGBA_Pixmap8 pixmap;
  ASSERT_TRUE(ZGINewPixmap(p, pixmap));
  EXPECT_EQ(pixmap.width, 3);
  EXPECT_EQ(pixmap.height, 2);
  EXPECT_EQ(pixmap.offsetX, -7);
  EXPECT_EQ(pixmap.offsetY, 9);
  EXPECT_EQ(pixmap.paletteCapacity, 3u);
  EXPECT_EQ(pixmap.pixelBytes, 24u);
  // 3 x 2 pixels at 4 bytes each gives 24 bytes, all zero, which is fully transparent.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pixmap.pixels), 24), std::string(24, '\0'));
  // After release, the pointers are null and the sizes zero. That is why releasing the same pixmap
  // a second time below is exercised.
  ZGIReleasePixmap(pixmap);
  EXPECT_EQ(pixmap.palette, nullptr);
  EXPECT_EQ(pixmap.pixels, nullptr);
  EXPECT_EQ(pixmap.width, 0);
  EXPECT_EQ(pixmap.pixelBytes, 0u);
  ZGIReleasePixmap(pixmap);
  ZGIRelease(p);
}

TEST_F(ZGIPaletteTest, ZeroByteRequestsSucceed) {
  // No colours, and a zero dimension each way.
  for (auto size : {std::pair<int16_t, int16_t>{0, 5}, {5, 0}, {0, 0}}) {
    // With no colours and a zero area, both allocation and conversion still succeed, with zero
    // sizes and no error output.
    ZGIPointers p = Read({}, size.first, size.second);
    RGBA_Pixmap8 pixmap;
    CaptureOutput capture;
    ASSERT_TRUE(ZGINewPixmap(p, pixmap));
    EXPECT_EQ(pixmap.pixelBytes, 0u);
    EXPECT_EQ(pixmap.paletteCapacity, 0u);
    EXPECT_TRUE(ZGIConvertPalette(p, pixmap));
    EXPECT_EQ(pixmap.paletteCount, 0u);
    EXPECT_EQ(capture.Err(), "");
    ZGIReleasePixmap(pixmap);
    ZGIRelease(p);
  }
}

TEST_F(ZGIPaletteTest, NegativeDimensionsAreRefusedAsAFailedPixelAllocation) {
  // Negative dimensions fail even when their product is positive, as with -2 x -3. The pixmap is
  // left with null pointers and width 0.
  for (auto size : {std::pair<int16_t, int16_t>{-1, 5}, {5, -1}, {-2, -3}, {-32768, -32768}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    ZGIPointers p = Read({kRed}, size.first, size.second);
    RGBA_Pixmap8 pixmap;
    CaptureOutput capture;
    EXPECT_FALSE(ZGINewPixmap(p, pixmap));
    EXPECT_EQ(capture.Err(), "Memory allocation error in ZGINewPixmap(), line 153\n");
    EXPECT_EQ(pixmap.palette, nullptr);
    EXPECT_EQ(pixmap.pixels, nullptr);
    EXPECT_EQ(pixmap.width, 0);
    ZGIRelease(p);
  }
}

TEST(ZGIPixelBufferSize, LargestImageFitsWithoutOverflow) {
  uint32_t bytes = 0;
  ASSERT_TRUE(ZGIPixelBufferSize(32767, 32767, bytes));
  // 32767 * 32767 * 4 = 4294705156, which is just under 2^32, so the largest picture still fits in
  // 32 bits.
  EXPECT_EQ(bytes, 4294705156u);
  ASSERT_TRUE(ZGIPixelBufferSize(640, 480, bytes));
  EXPECT_EQ(bytes, 1228800u);
  EXPECT_FALSE(ZGIPixelBufferSize(-1, -1, bytes));
  EXPECT_FALSE(ZGIPixelBufferSize(32767, -32768, bytes));
}

// The budget is checked before any allocation, on both the whole-picture and
// the banded path, and a caller may raise or lift it.
TEST_F(ZGIPaletteTest, PicturesPastThePixelBudgetAreRefusedBeforeAllocating) {
  // The budget is inclusive. 8192 x 4096 equals the default of 33554432 and passes, while one more
  // row exceeds it by 8192 pixels. Likewise, 4 x 3 = 12 passes a budget of 12 and fails one of 11.
  const struct {
    int16_t width, height;
    uint64_t maxPixels;
    bool fits;
  } cases[] = {
      {32767, 32767, ZGI_DEFAULT_MAX_PIXELS, false},
      {8192, 4096, ZGI_DEFAULT_MAX_PIXELS, true},   // exactly 2^25
      {8192, 4097, ZGI_DEFAULT_MAX_PIXELS, false},
      {4, 3, 12, true},
      {4, 3, 11, false},
      {32767, 32767, ZGI_NO_PIXEL_LIMIT, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ZGIPointers p = Read({kRed}, c.width, c.height);
    const std::string refusal = "pic.zgi is " + std::to_string(c.width) + " x " +
                                std::to_string(c.height) + " pixels, past the budget of " +
                                std::to_string(c.maxPixels) + " pixels.\n";
    RGBA_Pixmap8 palette;
    {
      CaptureOutput capture;
      EXPECT_EQ(ZGINewPalette(p, palette, "pic.zgi", c.maxPixels), c.fits);
      EXPECT_EQ(capture.Err(), c.fits ? "" : refusal);
    }
    // A palette is allocated only when the picture fits the budget.
    EXPECT_EQ(palette.palette != nullptr, c.fits);
    ZGIReleasePixmap(palette);
    // The unlimited case skips ZGINewPixmap, since it would try to allocate the 4294705156-byte
    // pixel buffer computed above.
    if (c.maxPixels != ZGI_NO_PIXEL_LIMIT) {
      RGBA_Pixmap8 pixmap;
      CaptureOutput capture;
      EXPECT_EQ(ZGINewPixmap(p, pixmap, "pic.zgi", c.maxPixels), c.fits);
      EXPECT_EQ(capture.Err(), c.fits ? "" : refusal);
      EXPECT_EQ(pixmap.pixels != nullptr, c.fits);
      ZGIReleasePixmap(pixmap);
    }
    ZGIRelease(p);
  }
  // The forms without a name keep the default budget.
  ZGIPointers p = Read({kRed}, 32767, 32767);
  RGBA_Pixmap8 pixmap;
  CaptureOutput capture;
  EXPECT_FALSE(ZGINewPixmap(p, pixmap));
  EXPECT_FALSE(ZGINewPalette(p, pixmap));
  EXPECT_EQ(capture.Err(),
            "The ZGI image is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n"
            "The ZGI image is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n");
  ZGIRelease(p);
}
