// The PNG writer: which palette an image gets (its own entries, then the
// further pixel values, then the blank; unused entries dropped past 256;
// RGBA past that), the chunks around it, and the pixels read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "png_builder.h"
#include "zgi_fixtures.h"

namespace {

constexpr int kIndexed = 3;
constexpr int kRGBA = 6;

// A pixmap with the given RGBA palette and RGBA pixels (owned by the test).
struct Image {
  int width = 0;
  int height = 0;
  std::string palette;  // 4 bytes an entry
  std::string pixels;

  RGBA_Pixmap8 Pixmap() {
    RGBA_Pixmap8 p;
    p.width = static_cast<int16_t>(width);
    p.height = static_cast<int16_t>(height);
    p.palette = reinterpret_cast<uint8_t*>(palette.empty() ? nullptr : &palette[0]);
    p.paletteCapacity = p.paletteCount = static_cast<uint32_t>(palette.size() / 4);
    p.pixels = reinterpret_cast<uint8_t*>(pixels.empty() ? nullptr : &pixels[0]);
    p.pixelBytes = static_cast<uint32_t>(pixels.size());
    return p;
  }
};

const std::string kRed8 = Bytes({0xFF, 0, 0, 0xFF});
const std::string kBlue8 = Bytes({0, 0, 0xFF, 0xFF});
const std::string kGreen8 = Bytes({0, 0xFF, 0, 0xFF});
const std::string kBlank8 = Bytes({0, 0, 0, 0});
const std::string kBlueA8 = Bytes({0, 0, 0xFF, 0x29});
const std::string kRedA8 = Bytes({0xFF, 0, 0, 0x29});

// Entry i of a generated palette: distinct opaque colours.
std::string Entry(int i) { return Bytes({i & 0xFF, (i >> 8) & 0xFF, 0x40, 0xFF}); }
std::string Entries(int first, int count) {
  std::string s;
  for (int i = first; i < first + count; ++i) s += Entry(i);
  return s;
}

struct Written {
  bool ok = false;
  std::string err;
  std::string png;
  std::vector<PNGChunk> chunks;

  const PNGChunk* Find(const std::string& type) const {
    for (const PNGChunk& c : chunks)
      if (c.type == type) return &c;
    return nullptr;
  }
  int colorType() const { return static_cast<unsigned char>(chunks.at(0).data[9]); }
  int bitDepth() const { return static_cast<unsigned char>(chunks.at(0).data[8]); }
  // PLTE and tRNS together as RGBA entries (alpha 255 past tRNS).
  std::string Palette() const {
    const PNGChunk* plte = Find("PLTE");
    const PNGChunk* trns = Find("tRNS");
    std::string rgba;
    for (size_t e = 0; plte != nullptr && e < plte->data.size() / 3; ++e)
      rgba += plte->data.substr(e * 3, 3) +
              (trns != nullptr && e < trns->data.size() ? trns->data[e] : '\xFF');
    return rgba;
  }
};

Written Write(Image image, const char* comment = "a.zgi") {
  Written w;
  RGBA_Pixmap8 pixmap = image.Pixmap();
  CaptureOutput capture;
  w.ok = ZGIEncodePNG(pixmap, comment, w.png);
  w.err = capture.Err();
  w.chunks = PNGChunks(w.png);
  return w;
}

// The pixels as the codec's reader gets them back.
std::string ReadBack(const std::string& png) {
  FILE* file = tmpfile();
  fwrite(png.data(), 1, png.size(), file);
  rewind(file);
  RGBA_Pixmap8 pixmap;
  std::string pixels;
  CaptureOutput capture;
  if (ZGIReadPixmapFromPNGFile(file, "back.png", pixmap))
    pixels.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
  ZGIReleasePixmap(pixmap);
  fclose(file);
  return pixels;
}

class PNGWriterTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

}  // namespace

TEST_F(PNGWriterTest, ThePaletteIsTheImagesOwnThenFurtherValuesThenTheBlank) {
  struct Case {
    const char* what;
    Image image;
    int colorType;
    int bitDepth;
    std::string palette;  // RGBA; empty for RGBA output
    bool hasTRNS;
  };
  std::string many;  // 256 own entries, of which the pixels use 0 to 9
  for (int i = 0; i < 10; ++i) many += Entry(i);
  std::string twoFifty;  // 250 entries, all used
  for (int i = 0; i < 250; ++i) twoFifty += Entry(i);
  std::string scattered;  // 256 distinct opaque colours, spread over all bits
  for (int i = 0; i < 256; ++i) scattered += Bytes({(i * 37) & 0xFF, (i * 91) & 0xFF, i, 0xFF});
  std::string alphas;  // 257 distinct translucent values
  for (int i = 0; i < 257; ++i) alphas += Bytes({i & 0xFF, i >> 8, 0, 0x80});
  const Case cases[] = {
      {"opaque, unused entry kept", {3, 1, kRed8 + kBlue8 + kGreen8, kRed8 + kBlue8 + kRed8}, kIndexed, 2,
       kRed8 + kBlue8 + kGreen8, false},
      {"duplicate entries: the first serves", {2, 1, kRed8 + kRed8, kRed8 + kRed8}, kIndexed, 1,
       kRed8 + kRed8, false},
      {"alpha pixels add entries in order of appearance",
       {4, 1, kRed8 + kBlue8, kRed8 + kBlueA8 + kRedA8 + kBlueA8}, kIndexed, 2,
       kRed8 + kBlue8 + kBlueA8 + kRedA8, true},
      {"the blank comes last, after later alpha pixels",
       {3, 1, kRed8, kBlank8 + kRed8 + kBlueA8}, kIndexed, 2, kRed8 + kBlueA8 + kBlank8, true},
      {"only the first entry translucent: a one-byte tRNS", {2, 1, kBlueA8 + kRed8, kRed8 + kBlueA8},
       kIndexed, 1, kBlueA8 + kRed8, true},
      {"no palette at all", {2, 1, "", kBlank8 + kGreen8}, kIndexed, 1, kGreen8 + kBlank8, true},
      {"an own transparent black serves the blanks", {2, 1, kRed8 + kBlank8, kBlank8 + kRed8},
       kIndexed, 1, kRed8 + kBlank8, true},
      {"256 own entries of scattered colours, all used", {256, 1, scattered, scattered}, kIndexed,
       8, scattered, false},
      // 502 values to tell apart, each further one met twice.
      {"past 256 with scattered entries and 246 further values",
       {502, 1, scattered, scattered.substr(0, 10 * 4) + alphas.substr(0, 246 * 4) +
                               alphas.substr(0, 246 * 4)},
       kIndexed, 8, scattered.substr(0, 10 * 4) + alphas.substr(0, 246 * 4), true},
      {"past 256: unused entries dropped, order kept",
       {12, 1, Entries(0, 256), many + kBlueA8 + kBlank8}, kIndexed, 4,
       Entries(0, 10) + kBlueA8 + kBlank8, true},
      {"entry 255 and the blank, unused entries dropped",
       {3, 1, Entries(0, 256), Entry(255) + kBlank8 + Entry(1)}, kIndexed, 2,
       Entry(1) + Entry(255) + kBlank8, true},
      {"exactly 256 with the blank", {251, 1, twoFifty + Entries(250, 5), twoFifty + kBlank8},
       kIndexed, 8, twoFifty + Entries(250, 5) + kBlank8, true},
      {"256 further values fill the palette", {256, 1, "", alphas.substr(0, 256 * 4)}, kIndexed, 8,
       alphas.substr(0, 256 * 4), true},
      {"more than 256 used values: RGBA", {257, 1, "", alphas}, kRGBA, 8, "", false},
      {"250 used entries and 7 further values: RGBA",
       {257, 1, twoFifty, twoFifty + alphas.substr(0, 7 * 4)}, kRGBA, 8, "", false},
      {"entries past 256 are not the image's own",
       {2, 1, Entries(0, 300), Entry(0) + Entry(280)}, kIndexed, 1, Entry(0) + Entry(280), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Written w = Write(c.image);
    ASSERT_TRUE(w.ok) << w.err;
    EXPECT_EQ(w.err, "");
    ASSERT_FALSE(w.chunks.empty());
    EXPECT_EQ(w.colorType(), c.colorType);
    EXPECT_EQ(w.bitDepth(), c.bitDepth);
    EXPECT_EQ(Hex(w.Palette()), Hex(c.palette));
    EXPECT_EQ(w.Find("tRNS") != nullptr, c.hasTRNS);
    if (c.hasTRNS) {
      // tRNS stops at the last entry that is not opaque.
      const std::string& t = w.Find("tRNS")->data;
      EXPECT_NE(t.back(), '\xFF');
    }
    EXPECT_TRUE(ReadBack(w.png) == c.image.pixels);
  }
}

TEST_F(PNGWriterTest, ChunksAreFixedAndTheSameImageGivesTheSameBytes) {
  Image image{4, 2, kRed8 + kBlue8,
              kRed8 + kRed8 + kRed8 + kBlank8 + kBlueA8 + kRed8 + kBlue8 + kBlank8};
  const Written w = Write(image, "dir/a\nb.zgi");
  ASSERT_TRUE(w.ok);
  std::string types;
  for (const PNGChunk& c : w.chunks) types += c.type + " ";
  EXPECT_EQ(types, "IHDR PLTE tRNS tEXt IDAT IEND ");
  // No interlacing; the comment keyword and the name, its line break a space.
  EXPECT_EQ(Hex(w.chunks[0].data), Hex(IHDRData(4, 2, 2, kIndexed)));
  EXPECT_EQ(w.Find("tEXt")->data, std::string("Comment\0dir/a b.zgi", 19));
  EXPECT_EQ(Write(image, "dir/a\nb.zgi").png, w.png);
}

// The compressed bytes may change with the encoder, so one file of each
// colour type is pinned by its image data's length and CRC; every chunk's
// length and CRC are those an independent writer gives the same data.
TEST_F(PNGWriterTest, EachColourTypeGivesItsPinnedBytes) {
  Image rgba{17, 16, "", ""};
  for (int i = 0; i < 17 * 16; ++i)
    rgba.pixels += Bytes({i & 0xFF, (i * 7) & 0xFF, 255 - (i & 0xFF), 128 + i % 100});
  Image indexed{5, 3, kRed8 + kBlue8, ""};
  for (int i = 0; i < 15; ++i) indexed.pixels += i % 3 == 0 ? kBlank8 : i % 3 == 1 ? kRed8 : kBlueA8;
  struct Case {
    Image image;
    int colorType;
    size_t idatLength;
    std::string idatCRC;
  };
  const Case cases[] = {
      {rgba, kRGBA, 115, "dd 2f e2 93"},
      {indexed, kIndexed, 20, "5b 4b f2 25"},
  };
  for (const Case& c : cases) {
    const Written w = Write(c.image);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.colorType(), c.colorType);
    EXPECT_TRUE(BuildPNG(w.chunks) == w.png);
    const size_t idat = w.png.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const size_t length = w.Find("IDAT")->data.size();
    EXPECT_EQ(length, c.idatLength);
    EXPECT_EQ(Hex(w.png.substr(idat + 4 + length, 4)), c.idatCRC);
    EXPECT_TRUE(ReadBack(w.png) == c.image.pixels);
  }
}

TEST_F(PNGWriterTest, AnEmptyImageIsRefusedWithALine) {
  const Image cases[] = {{0, 2, kRed8, ""}, {3, 0, "", ""}, {2, 1, "", kRed8}};
  for (const Image& c : cases) {
    std::string png = "untouched";
    RGBA_Pixmap8 pixmap = Image(c).Pixmap();
    CaptureOutput capture;
    EXPECT_FALSE(ZGIEncodePNG(pixmap, "e.zgi", png));
    EXPECT_EQ(capture.Err(), "Cannot write PNG file for e.zgi: the image is " +
                                 std::to_string(c.width) + " x " + std::to_string(c.height) +
                                 " pixels.\n");
    EXPECT_EQ(png, "untouched");
  }
}
