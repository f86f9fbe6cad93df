// The encoder: colour mapping, the choice of instructions in a row, the whole
// resource, the lossless round trip through the decoder, palette reduction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "files.h"
#include "image_builder.h"
#include "pixmap_view.h"
#include "zgi_fixtures.h"

namespace {

// A row in letters: '.' blank, 'A'-'D' opaque palette entries 0-3, 'a'-'d'
// the same entries with the 5-bit alpha 5.
std::vector<ZGIRowPixel> Row(const std::string& text) {
  std::vector<ZGIRowPixel> row;
  for (char c : text) {
    ZGIRowPixel p;
    if (c >= 'A' && c <= 'D') {
      p.kind = ZGIPixelKind::kOpaque;
      p.index = static_cast<uint8_t>(c - 'A');
    } else if (c >= 'a' && c <= 'd') {
      p.kind = ZGIPixelKind::kAlpha;
      p.index = static_cast<uint8_t>(c - 'a');
      p.alpha5 = 5;
    }
    row.push_back(p);
  }
  return row;
}

std::string Encode(const std::vector<ZGIRowPixel>& row) {
  std::string out;
  ZGIEncodeRow(row.data(), row.size(), out);
  return out;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The cheapest drawing of a row, bytes first, then instructions.
struct Cost {
  uint32_t bytes;
  uint32_t instructions;
  bool operator<(const Cost& o) const {
    return bytes != o.bytes ? bytes < o.bytes : instructions < o.instructions;
  }
  bool operator==(const Cost& o) const { return bytes == o.bytes && instructions == o.instructions; }
};

bool AllBlankFrom(const std::vector<ZGIRowPixel>& row, size_t i) {
  for (; i < row.size(); ++i)
    if (row[i].kind != ZGIPixelKind::kBlank) return false;
  return true;
}

// Exhaustive search over every instruction sequence that draws the row (the
// row may end early where only blanks are left).
Cost BruteForce(const std::vector<ZGIRowPixel>& row, size_t i = 0) {
  Cost best{UINT32_MAX, UINT32_MAX};
  if (AllBlankFrom(row, i)) return {0, 0};
  auto take = [&](size_t k, uint32_t bytes) {
    Cost rest = BruteForce(row, i + k);
    Cost total{rest.bytes + bytes, rest.instructions + 1};
    if (total < best) best = total;
  };
  const ZGIPixelKind kind = row[i].kind;
  if (kind == ZGIPixelKind::kAlpha) take(1, 2);
  for (size_t k = 1; k <= 65 && i + k <= row.size(); ++k) {
    const ZGIRowPixel& last = row[i + k - 1];
    if (last.kind != kind) break;
    if (kind == ZGIPixelKind::kBlank && k <= 64) take(k, 1);
    if (kind == ZGIPixelKind::kOpaque && k <= 64) take(k, 1 + static_cast<uint32_t>(k));
  }
  for (size_t k = 2; k <= 65 && i + k <= row.size(); ++k) {
    const ZGIRowPixel& last = row[i + k - 1];
    if (kind != ZGIPixelKind::kOpaque || last.kind != kind || last.index != row[i].index) break;
    take(k, 2);
  }
  return best;
}

// The same minimum by a plain forward dynamic programme over every
// instruction at every position, for rows too long to search.
Cost Reference(const std::vector<ZGIRowPixel>& row) {
  const size_t n = row.size();
  std::vector<Cost> best(n + 1, Cost{UINT32_MAX, UINT32_MAX});
  best[0] = {0, 0};
  auto relax = [&](size_t from, size_t to, uint32_t bytes) {
    Cost c{best[from].bytes + bytes, best[from].instructions + 1};
    if (c < best[to]) best[to] = c;
  };
  for (size_t i = 0; i < n; ++i) {
    if (best[i].bytes == UINT32_MAX) continue;
    const ZGIRowPixel& p = row[i];
    if (p.kind == ZGIPixelKind::kAlpha) relax(i, i + 1, 2);
    for (size_t k = 1; k <= 65 && i + k <= n; ++k) {
      const ZGIRowPixel& q = row[i + k - 1];
      if (q.kind != p.kind) break;
      if (p.kind == ZGIPixelKind::kBlank && k <= 64) relax(i, i + k, 1);
      if (p.kind == ZGIPixelKind::kOpaque && k <= 64) relax(i, i + k, 1 + static_cast<uint32_t>(k));
      if (p.kind == ZGIPixelKind::kOpaque && k >= 2) {
        bool same = true;
        for (size_t j = i; j < i + k; ++j) same = same && row[j].index == p.index;
        if (same) relax(i, i + k, 2);
      }
    }
  }
  Cost answer{UINT32_MAX, UINT32_MAX};
  for (size_t j = 0; j <= n; ++j)
    if (AllBlankFrom(row, j) && best[j] < answer) answer = best[j];
  return answer;
}

// Counts the instructions of a row's data.
uint32_t InstructionCount(const std::string& data) {
  uint32_t count = 0;
  for (size_t i = 0; i < data.size(); ++count) {
    const unsigned code = static_cast<uint8_t>(data[i]);
    switch (code & ZGI_INSTRUCTION_MASK) {
      case ZGI_DRAW_BLANKS: i += 1; break;
      case ZGI_DRAW_LIST: i += 1 + (code & ZGI_COUNT_MASK) + 1; break;
      default: i += 2; break;
    }
  }
  return count;
}

constexpr uint16_t kPalette[] = {kRed, kBlue, kGreen, 0x7FFF};

// The pixels the decoder must draw for a row in the palette above.
std::string ExpectedPixels(const std::vector<ZGIRowPixel>& row) {
  const std::string colors[] = {Bytes({255, 0, 0}), Bytes({0, 0, 255}), Bytes({0, 255, 0}),
                                Bytes({255, 255, 255})};
  std::string pixels;
  for (const ZGIRowPixel& p : row) {
    if (p.kind == ZGIPixelKind::kBlank) pixels += std::string(4, '\0');
    else pixels += colors[p.index] + static_cast<char>(p.kind == ZGIPixelKind::kOpaque ? 255 : 41);
  }
  return pixels;
}

// Encodes each row, checks that it is as short as the reference says (and
// has no more instructions), and that the decoder draws exactly the rows from
// the data, as the rows of one image `width` wide (shorter rows padded with
// transparent pixels).
void CheckRows(const std::vector<std::vector<ZGIRowPixel>>& rows, const std::vector<Cost>& optimum,
               size_t width) {
  ZGIFixture f;
  f.palette.assign(std::begin(kPalette), std::end(kPalette));
  f.width = static_cast<int16_t>(width);
  f.height = static_cast<int16_t>(rows.size());
  f.offsetY = f.height;
  std::string expected;
  for (size_t r = 0; r < rows.size(); ++r) {
    const std::string data = Encode(rows[r]);
    ASSERT_EQ((Cost{static_cast<uint32_t>(data.size()), InstructionCount(data)}), optimum[r])
        << "row " << r;
    f.rowData += ZGIRow(data);
    expected += ExpectedPixels(rows[r]) + std::string(4 * (width - rows[r].size()), '\0');
  }
  Decoded d = DecodeZGI(f);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.err, "");
  EXPECT_TRUE(d.pixels == expected);
}

struct DecodedImage {
  bool ok = false;
  std::string err;
  TestImage image;
};

DecodedImage DecodeBytes(const std::string& zgi) {
  DecodedImage result;
  ZGIPointers pointers;
  if (!ReadZGIBytes(zgi, pointers, result.err)) return result;
  RGBA_Pixmap8 pixmap;
  CaptureOutput capture;
  if (ZGINewPixmap(pointers, pixmap)) {
    result.ok = ZGIConvertToPixmap(pointers, pixmap, false);
    result.image.width = pixmap.width;
    result.image.height = pixmap.height;
    result.image.rgba.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
    ZGIReleasePixmap(pixmap);
  }
  ZGIRelease(pointers);
  result.err += capture.Err();
  return result;
}

bool EncodeImage(TestImage image, std::string& zgi, ZGIEncodeStats& stats, std::string* err = nullptr) {
  CaptureOutput capture;
  const bool ok = ZGIEncodePixmap(PixmapView(image), zgi, stats);
  if (err != nullptr) *err = capture.Err();
  return ok;
}

class ZGIEncoderTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

}  // namespace

TEST_F(ZGIEncoderTest, EachValueMapsToTheNearestLevelTiesToTheLower) {
  for (int v = 0; v < 256; ++v) {
    const int level = ZGINearest5bit(static_cast<uint8_t>(v));
    ASSERT_LT(level, 32);
    for (int other = 0; other < 32; ++other)
      EXPECT_LE(std::abs(v - ZGI_5bit_to_8bit[level]), std::abs(v - ZGI_5bit_to_8bit[other]))
          << v << " " << level << " " << other;
  }
  // 4 lies between 0 and 8, 251 between 247 and 255.
  EXPECT_EQ(ZGINearest5bit(4), 0);
  EXPECT_EQ(ZGINearest5bit(5), 1);
  EXPECT_EQ(ZGINearest5bit(251), 30);
  EXPECT_EQ(ZGINearest5bit(252), 31);
  EXPECT_EQ(ZGINearest5bit(197), 24);
}

TEST_F(ZGIEncoderTest, InstructionChoiceOnSmallRows) {
  struct Case {
    const char* name;
    std::string row;
    std::string data;
  };
  std::string alternating70 = Bytes({0x7F}) + Repeat(Bytes({0, 1}), 32) + Bytes({0x45}) +
                              Repeat(Bytes({0, 1}), 3);
  const Case cases[] = {
      {"one pixel is a list of one", "A", Bytes({0x40, 0})},
      {"two alike are the shortest run", "AA", Bytes({0x80, 0})},
      {"a row of one colour: the longest run first", std::string(100, 'B'),
       Bytes({0xBF, 1, 0xA1, 1})},
      {"65 alike are one run", std::string(65, 'C'), Bytes({0xBF, 2})},
      {"alternating colours are one list", "ABABAB", Bytes({0x45, 0, 1, 0, 1, 0, 1})},
      {"a list longer than 64 is cut at 64", Repeat("AB", 35), alternating70},
      {"equal bytes: fewer instructions", "AAB", Bytes({0x42, 0, 0, 1})},
      {"a run of three pays", "AAAB", Bytes({0x81, 0, 0x40, 1})},
      {"a run between lists", "ABBBBA", Bytes({0x40, 0, 0x82, 1, 0x40, 0})},
      {"a long transparent stretch", std::string(100, '.') + "A",
       Bytes({0x3F, 0x23, 0x40, 0})},
      {"blanks at the end are left to the padding", "A" + std::string(50, '.'), Bytes({0x40, 0})},
      {"a transparent row is empty", std::string(70, '.'), ""},
      {"translucent pixels one by one", "aab", Bytes({0xC5, 0, 0xC5, 0, 0xC5, 1})},
      {"translucent pixels break lists and runs", "AaAA", Bytes({0x40, 0, 0xC5, 0, 0x80, 0})},
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(Encode(Row(c.row))), Hex(c.data)) << c.name;

  // Alpha pixels carry their 5-bit alpha in the low bits, bit 5 clear.
  std::vector<ZGIRowPixel> row = Row("a");
  row[0].alpha5 = 31;
  EXPECT_EQ(Hex(Encode(row)), Hex(Bytes({0xDF, 0})));
}

TEST_F(ZGIEncoderTest, EveryShortRowIsAsShortAsTheBruteForce) {
  const char symbols[] = {'.', 'A', 'B', 'a'};
  for (size_t length = 1; length <= 7; ++length) {
    std::vector<std::vector<ZGIRowPixel>> rows;
    std::vector<Cost> optimum;
    for (int n = 0; n < 1 << (2 * length); ++n) {
      std::string text;
      for (size_t i = 0, v = n; i < length; ++i, v /= 4) text += symbols[v % 4];
      rows.push_back(Row(text));
      optimum.push_back(BruteForce(rows.back()));
    }
    CheckRows(rows, optimum, length);
  }
}

TEST_F(ZGIEncoderTest, LongRowsAreAsShortAsTheReference) {
  // Stretches around the limits of 64 and 65, in a fixed pseudo-random mix.
  uint32_t state = 12345;
  auto next = [&](uint32_t n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  std::vector<std::vector<ZGIRowPixel>> rows;
  std::vector<Cost> optimum;
  size_t width = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::string text;
    const size_t length = 1 + next(400);
    while (text.size() < length) {
      const uint32_t kind = next(6);
      const size_t stretch = 1 + next(kind < 3 ? 140 : 6);
      for (size_t i = 0; i < stretch; ++i) {
        if (kind == 0) text += '.';
        else if (kind <= 2) text += static_cast<char>('A' + kind);
        else if (kind == 3) text += static_cast<char>('A' + next(4));
        else if (kind == 4) text += static_cast<char>("AB"[i % 2]);
        else text += static_cast<char>('a' + next(2));
      }
    }
    rows.push_back(Row(text));
    optimum.push_back(Reference(rows.back()));
    if (text.size() > width) width = text.size();
  }
  CheckRows(rows, optimum, width);

  // The widest rows: the row length stays within 16 bits.
  std::vector<ZGIRowPixel> alpha = Row(std::string(32767, 'a'));
  EXPECT_EQ(Encode(alpha).size(), 65534u);
  std::vector<ZGIRowPixel> lists = Row(Repeat("AB", 16383) + "A");
  EXPECT_EQ(Encode(lists).size(), 32767u + 512u);
}

TEST_F(ZGIEncoderTest, WholeResourceBytes) {
  // 3 x 4: a red pixel and a translucent blue one, a transparent row, a
  // row of two greens, and a transparent last row that is not stored.
  TestImage image = BlankImage(3, 4);
  auto set = [&](int x, int y, std::initializer_list<int> rgba) {
    int c = 0;
    for (int v : rgba) image.At(x, y)[c++] = static_cast<uint8_t>(v);
  };
  set(0, 0, {252, 3, 4, 255});
  set(2, 0, {0, 0, 255, 128});
  set(1, 2, {0, 255, 0, 255});
  set(2, 2, {1, 253, 2, 252});
  set(0, 3, {9, 9, 9, 0});
  std::string zgi;
  ZGIEncodeStats stats;
  ASSERT_TRUE(EncodeImage(image, zgi, stats));
  const std::string expected =
      Bytes({0xA5, 0x7E, 0x70, 0x01, 0, 0, 0, 1, 0, 0, 0, 22, 0, 0, 0, 0}) +  // file header
      Bytes({0x00, 0x1F, 0x03, 0xE0, 0x7C, 0x00}) +  // blue, green, red (sorted)
      Bytes({0, 0, 0, 0, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}) +  // image header
      Bytes({0, 5, 0x40, 2, 0x00, 0xC0 | 16, 0}) +  // red, blank, blue with alpha 16
      Bytes({0, 0}) +                               // transparent row
      Bytes({0, 3, 0x00, 0x80, 1});                 // blank, run of two greens
  EXPECT_EQ(Hex(zgi), Hex(expected));
  EXPECT_EQ(stats.colorCount, 3u);
  EXPECT_EQ(stats.paletteCount, 3u);
  EXPECT_FALSE(stats.reduced);
  EXPECT_EQ(stats.storedRows, 3);

  DecodedImage decoded = DecodeBytes(zgi);
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(Hex(decoded.image.rgba), Hex(MappedImage(image).rgba));
}

TEST_F(ZGIEncoderTest, GeneratedImagesComeBackExactly) {
  struct Case {
    int width, height, colors;
  };
  const Case cases[] = {{1, 1, 1},   {1, 40, 3},   {17, 9, 2},   {64, 5, 30},
                        {65, 8, 64}, {300, 20, 200}, {130, 30, 256}};
  uint32_t seed = 1;
  for (const Case& c : cases) {
    TestImage image = GeneratedImage(c.width, c.height, c.colors, seed++);
    std::string zgi;
    ZGIEncodeStats stats;
    ASSERT_TRUE(EncodeImage(image, zgi, stats));
    EXPECT_FALSE(stats.reduced);
    EXPECT_LE(stats.colorCount, static_cast<uint32_t>(c.colors));
    DecodedImage decoded = DecodeBytes(zgi);
    EXPECT_TRUE(decoded.ok) << c.width << "x" << c.height;
    EXPECT_EQ(decoded.err, "") << c.width << "x" << c.height;
    EXPECT_EQ(decoded.image.width, c.width);
    EXPECT_EQ(decoded.image.height, c.height);
    EXPECT_TRUE(decoded.image.rgba == MappedImage(image).rgba) << c.width << "x" << c.height;
  }
}

TEST_F(ZGIEncoderTest, TransparentImageHasNoPaletteAndNoRows) {
  TestImage image = BlankImage(40, 30);
  image.At(3, 3)[0] = 200;  // colour under alpha 0 does not count
  // Nor under an alpha that maps to the 5-bit alpha 0: drawn, it would
  // decode as an invisible pixel with a colour, and encoding that decoded
  // image again would give different bytes.
  for (int x = 0; x <= 4; ++x) {
    image.At(x, 20)[1] = 90;
    image.At(x, 20)[3] = static_cast<uint8_t>(x);
  }
  std::string zgi;
  ZGIEncodeStats stats;
  ASSERT_TRUE(EncodeImage(image, zgi, stats));
  EXPECT_EQ(Hex(zgi), Hex(Bytes({0xA5, 0x7E, 0x70, 0x01, 0, 0, 0, 1, 0, 0, 0, 16, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 40, 0, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
  DecodedImage decoded = DecodeBytes(zgi);
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.err, "");
  EXPECT_TRUE(decoded.image.rgba == std::string(40 * 30 * 4, '\0'));
}

TEST_F(ZGIEncoderTest, ManyColoursAreReducedToTheNearestOfAPalette) {
  TestImage image = GradientImage(200, 150);
  // Translucent and transparent pixels keep their alpha through the reduction.
  image.At(5, 5)[3] = 100;
  image.At(6, 5)[3] = 0;
  std::string zgi;
  ZGIEncodeStats stats;
  ASSERT_TRUE(EncodeImage(image, zgi, stats));
  EXPECT_TRUE(stats.reduced);
  EXPECT_GT(stats.colorCount, 256u);
  EXPECT_LE(stats.paletteCount, 256u);
  EXPECT_GT(stats.paletteCount, 200u);

  // The palette, sorted and without duplicates, as the decoder expands it.
  const size_t count = (static_cast<uint8_t>(zgi[10]) << 8 | static_cast<uint8_t>(zgi[11])) / 2 - 8;
  ASSERT_EQ(count, stats.paletteCount);
  std::vector<std::vector<int>> palette;
  for (size_t i = 0; i < count; ++i) {
    const int v = static_cast<uint8_t>(zgi[16 + 2 * i]) << 8 | static_cast<uint8_t>(zgi[17 + 2 * i]);
    if (i > 0) {
      const int previous = static_cast<uint8_t>(zgi[14 + 2 * i]) << 8 | static_cast<uint8_t>(zgi[15 + 2 * i]);
      EXPECT_GT(v, previous);
    }
    palette.push_back(
        {ZGI_5bit_to_8bit[v >> 10 & 31], ZGI_5bit_to_8bit[v >> 5 & 31], ZGI_5bit_to_8bit[v & 31]});
  }

  DecodedImage decoded = DecodeBytes(zgi);
  ASSERT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.err, "");
  EXPECT_EQ(decoded.image.At(5, 5)[3], ZGI_5bit_to_8bit[ZGINearest5bit(100)]);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(decoded.image.At(6, 5)), 4)), "00 00 00 00");
  // Every visible pixel has the entry nearest its own colour (the first of
  // equally near ones).
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (image.At(x, y)[3] == 0) continue;
      size_t best = 0;
      int bestDistance = -1;
      for (size_t e = 0; e < palette.size(); ++e) {
        int d = 0;
        for (int c = 0; c < 3; ++c) {
          const int diff = palette[e][c] - image.At(x, y)[c];
          d += diff * diff;
        }
        if (bestDistance < 0 || d < bestDistance) {
          bestDistance = d;
          best = e;
        }
      }
      const uint8_t* got = decoded.image.At(x, y);
      ASSERT_EQ((std::vector<int>{got[0], got[1], got[2]}), palette[best]) << x << "," << y;
    }
  // Every entry is used: the decoded image encodes to the same bytes.
  std::string reencoded;
  ZGIEncodeStats again;
  ASSERT_TRUE(EncodeImage(decoded.image, reencoded, again));
  EXPECT_FALSE(again.reduced);
  EXPECT_TRUE(reencoded == zgi);

  decoded.image.At(5, 5)[3] = 255;
  decoded.image.At(6, 5)[3] = 255;
  // Far below what a poor palette would cost on this smooth gradient.
  EXPECT_LT(ColorMSE(decoded.image, image), 20.0);

  // The same image gives the same bytes again.
  std::string second;
  ASSERT_TRUE(EncodeImage(image, second, stats));
  EXPECT_TRUE(second == zgi);
}

TEST_F(ZGIEncoderTest, InconsistentPixmapIsRefused) {
  RGBA_Pixmap8 pixmap;
  pixmap.width = -2;
  pixmap.height = 3;
  std::string zgi = "kept";
  ZGIEncodeStats stats;
  CaptureOutput capture;
  EXPECT_FALSE(ZGIEncodePixmap(pixmap, zgi, stats));
  pixmap.width = 2;  // 24 bytes are due, none are there
  EXPECT_FALSE(ZGIEncodePixmap(pixmap, zgi, stats));
  EXPECT_EQ(zgi, "kept");
  EXPECT_EQ(capture.Err(),
            "Cannot encode an image of -2 x 3 pixels from 0 bytes.\n"
            "Cannot encode an image of 2 x 3 pixels from 0 bytes.\n");
}

TEST_F(ZGIEncoderTest, AnImagesOwnPaletteKeepsItsOrder) {
  // Entries: green (unused), red, blue, a red that maps to the same 5-bit
  // colour, blue again with alpha. The pixels: blue, near-red, red, the
  // translucent blue, and a colour no entry gives (it goes last).
  TestImage image = BlankImage(5, 1);
  image.rgba = Bytes({0, 0, 255, 255, 253, 2, 0, 255, 255, 0, 0, 255, 0, 0, 255, 128,
                      9, 90, 9, 255});
  std::string palette = Bytes({0, 255, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 253, 2, 0, 255,
                               0, 0, 255, 128});
  RGBA_Pixmap8 pixmap = PixmapView(image);
  pixmap.palette = reinterpret_cast<uint8_t*>(&palette[0]);
  pixmap.paletteCapacity = pixmap.paletteCount = 5;
  std::string zgi;
  ZGIEncodeStats stats;
  ASSERT_TRUE(ZGIEncodePixmap(pixmap, zgi, stats));
  EXPECT_EQ(stats.paletteCount, 3u);
  // Red, blue, then the colour of no entry.
  const uint16_t other = static_cast<uint16_t>(ZGINearest5bit(9) << 10 | ZGINearest5bit(90) << 5 |
                                               ZGINearest5bit(9));
  EXPECT_EQ(Hex(zgi.substr(16, 6)), Hex(Bytes({0x7C, 0x00, 0x00, 0x1F, other >> 8, other & 0xFF})));
  DecodedImage decoded = DecodeBytes(zgi);
  EXPECT_TRUE(decoded.image.rgba == MappedImage(image).rgba);

  // Past 256 colours the palette is reduced as for any image.
  TestImage many = GradientImage(40, 40);
  std::string ownPalette = many.rgba.substr(0, 200 * 4);
  RGBA_Pixmap8 manyPixmap = PixmapView(many);
  manyPixmap.palette = reinterpret_cast<uint8_t*>(&ownPalette[0]);
  manyPixmap.paletteCapacity = manyPixmap.paletteCount = 200;
  std::string reduced, plain;
  ZGIEncodeStats reducedStats, plainStats;
  CaptureOutput capture;
  ASSERT_TRUE(ZGIEncodePixmap(manyPixmap, reduced, reducedStats));
  ASSERT_TRUE(ZGIEncodePixmap(PixmapView(many), plain, plainStats));
  EXPECT_TRUE(reducedStats.reduced);
  EXPECT_TRUE(reduced == plain);
}
