// The row decoder: instructions, clipping, errors, the end-of-data rules and
// the trace.
#include <gtest/gtest.h>

#include "files.h"
#include "zgi_fixtures.h"

namespace {

class ZGIDecoderTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }
};

// Red, blue, green; `rows` rows of `width`, all of them in the data.
ZGIFixture Image(int16_t width, int16_t height, const std::string& rowData) {
  ZGIFixture f;
  f.palette = {kRed, kBlue, kGreen};
  f.width = width;
  f.height = height;
  f.offsetY = height;
  f.rowData = rowData;
  return f;
}

}  // namespace

TEST_F(ZGIDecoderTest, WorkedExamplePixelsAndTrace) {
  const std::string pixels = Hex(Bytes({0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0,  //
                                        0, 0, 0xFF, 0x29, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0}));
  Decoded quiet = DecodeZGI(ZGIWorkedExample());
  EXPECT_TRUE(quiet.ok);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Hex(quiet.pixels), pixels);

  Decoded traced = DecodeZGI(ZGIWorkedExample(), true);
  EXPECT_TRUE(traced.ok);
  EXPECT_EQ(traced.err, kZGIWorkedExampleTrace);
  EXPECT_EQ(Hex(traced.pixels), pixels);

  // The same resource with an odd-sized palette gap: the image header and
  // rows at odd addresses decode the same.
  ZGIFixture odd = ZGIWorkedExample();
  odd.paletteTail = "\x07";
  EXPECT_EQ(Hex(DecodeZGI(odd).pixels), pixels);
}

TEST_F(ZGIDecoderTest, CountBiasOfEachInstruction) {
  const struct {
    const char* name;
    int16_t width;
    std::string row;
    const char* drawn;
  } cases[] = {
      {"blank 3F draws 64", 66, Bytes({0x3F, 0x40, 0x01}), nullptr},
      {"run BF draws 65", 67, Bytes({0xBF, 0x00, 0x40, 0x01}), nullptr},
      {"run 80 draws 2", 4, Bytes({0x80, 0x00, 0x40, 0x01}), "RRB."},
      {"list 40 takes one index", 4, Bytes({0x40, 0x01, 0x80, 0x00}), "BRR."},
      {"list 42 takes three", 5, Bytes({0x42, 0x01, 0x02, 0x01, 0x00}), "BGB.."},
      {"blank 00 draws 1", 3, Bytes({0x00, 0x40, 0x02}), ".G."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = DecodeZGI(Image(c.width, 1, ZGIRow(c.row)));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(d.err, "");
    std::string drawn = Draw(d.pixels, c.width);
    if (c.drawn != nullptr) EXPECT_EQ(drawn, c.drawn);
    else if (c.width == 66) EXPECT_EQ(drawn, std::string(64, '.') + "B.");
    else EXPECT_EQ(drawn, std::string(65, 'R') + "B.");
  }
}

TEST_F(ZGIDecoderTest, AlphaPixelKeepsTheColourAndIgnoresBit5) {
  Decoded d = DecodeZGI(Image(3, 1, ZGIRow(Bytes({0xC5, 0x02, 0xE5, 0x02, 0xDF, 0x00}))));
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(Hex(d.pixels), "00 ff 00 29 00 ff 00 29 ff 00 00 ff");
}

TEST_F(ZGIDecoderTest, ClippingAtTheRightEdge) {
  const struct {
    const char* name;
    std::string row;
    const char* drawn;
    const char* err;
  } cases[] = {
      {"run past the edge", Bytes({0x83, 0x01}), "BBBB",
       "ZGI indicated too many pixels in row 0\n"},
      {"blanks past the edge", Bytes({0x81, 0x00, 0x01}), "RRR.",
       "ZGI indicated too many blanks in row 0\n"},
      {"alpha pixel on a full row", Bytes({0x82, 0x01, 0xC0, 0x00}), "BBBB",
       "ZGI indicated too many pixels in row 0\n"},
      // The fifth index of a list of five, on a row of four, is read as a
      // code: blanks, past the edge too.
      {"list one past the edge", Bytes({0x44, 0x00, 0x01, 0x02, 0x00, 0x00}), "RBGR",
       "ZGI indicated too many pixels in row 0\nZGI indicated too many blanks in row 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = DecodeZGI(Image(4, 1, ZGIRow(c.row)));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(Draw(d.pixels, 4), c.drawn);
    EXPECT_EQ(d.err, c.err);
  }
}

TEST_F(ZGIDecoderTest, ListCutAtTheEdgeLeavesItsLastIndicesToBeReadAsCodes) {
  // A list of 5 on a row of 3: the fourth and fifth index bytes (81 01) are
  // a run code and its index.
  Decoded d = DecodeZGI(Image(3, 1, ZGIRow(Bytes({0x44, 0x00, 0x01, 0x02, 0x81, 0x01}))), true);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(Draw(d.pixels, 3), "RBG");
  EXPECT_EQ(d.err,
            "Row 0\n"
            "Row length is 6\n"
            "Draw code: 44  Instr: 40\n"
            "Draw list of colors 5\n"
            "Color indices: 0 1 2 \n"
            "drawcount: 2  colcount: 3  pixmap.width 3\n"
            "ZGI indicated too many pixels in row 0\n"
            "Draw code: 81  Instr: 80\n"
            "Draw one color 3\n"
            "Color index: 1\n"
            "drawcount: 3  colcount: 3  pixmap.width 3\n"
            "ZGI indicated too many pixels in row 0\n");
}

TEST_F(ZGIDecoderTest, DataErrorsStopDecodingAndLeaveTheRestTransparent) {
  const std::string goodRow = ZGIRow(Bytes({0x81, 0x02}));  // GGG.
  const struct {
    const char* name;
    std::string rowData;
    const char* drawn;
    const char* err;
  } cases[] = {
      {"no length for a due row", goodRow + Bytes({0x00}), "GGG.|....",
       "Unexpected end of ZGI while reading row length.\n"},
      {"run index equal to the palette size", goodRow + ZGIRow(Bytes({0x40, 0x01, 0x80, 0x03})),
       "GGG.|B...", "Color index (3) is larger than palette size in row 1\n"},
      {"list index too large", goodRow + ZGIRow(Bytes({0x41, 0x01, 0xFF})), "GGG.|B...",
       "Color index (255) is larger than palette size in row 1\n"},
      {"alpha index too large", ZGIRow(Bytes({0xC3, 0x09})) + goodRow, "....|....",
       "Color index (9) is larger than palette size in row 0\n"},
      {"list runs out of data", goodRow + Bytes({0x00, 0x04, 0x42, 0x00, 0x01}), "GGG.|RB..",
       "Unexpected end of ZGI while reading pixel color list.\n"},
      {"run without its index", goodRow + Bytes({0x00, 0x03, 0x40, 0x01, 0x80}), "GGG.|B...",
       "Unexpected end of ZGI while reading pixel color.\n"},
      {"alpha without its index", goodRow + Bytes({0x00, 0x02, 0xC1}), "GGG.|....",
       "Unexpected end of ZGI while reading pixel color (2).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer starts dirty, as a reused one would: every pixel not
    // decoded must still come out transparent.
    Decoded d = DecodeZGI(Image(4, 2, c.rowData), false, true);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(Draw(d.pixels, 4), c.drawn);
    EXPECT_EQ(d.err, c.err);
  }
}

TEST_F(ZGIDecoderTest, AnyIndexFailsWithAnEmptyPalette) {
  ZGIFixture f = Image(2, 1, ZGIRow(Bytes({0x80, 0x00})));
  f.palette.clear();
  Decoded d = DecodeZGI(f, false, true);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.err, "Color index (0) is larger than palette size in row 0\n");
  EXPECT_EQ(Draw(d.pixels, 2), "..");
}

TEST_F(ZGIDecoderTest, RowLengthBoundsOnlyWhereInstructionsStart) {
  const struct {
    const char* name;
    std::string rowData;
    const char* drawn;
    const char* err;
  } cases[] = {
      // Length 1 ends inside the run's operand: the run completes and the
      // next length is read right after its index.
      {"length ends inside an operand", Bytes({0x00, 0x01, 0x80, 0x01}) + ZGIRow(Bytes({0x40, 0x02})),
       "BB..|G...", ""},
      // Length 4 covers what would be the next row's length (00 02): read as
      // a 1-pixel and a 3-pixel blank of row 0. Row 1's length is then
      // 40 02, far more than the data left, so row 1 is padded.
      {"length longer than its instructions",
       Bytes({0x00, 0x04, 0x40, 0x01, 0x00, 0x02, 0x40, 0x02}), "B...|....",
       "ZGI indicated too many blanks in row 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = DecodeZGI(Image(4, 2, c.rowData));
    EXPECT_TRUE(d.ok);
    EXPECT_EQ(Draw(d.pixels, 4), c.drawn);
    EXPECT_EQ(d.err, c.err);
  }
}

TEST_F(ZGIDecoderTest, EndOfDataRules) {
  const std::string row = ZGIRow(Bytes({0x80, 0x00}));  // RR..
  const struct {
    const char* name;
    std::string rowData;
    bool ok;
    const char* drawn;
    const char* err;
  } cases[] = {
      {"data ends after the last row", row + row, true, "RR..|RR..", ""},
      {"one byte more", row + row + Bytes({0x00}), true, "RR..|RR..",
       "ZGI has extra bytes after the last row?\n"},
      {"data ends between instructions", row + Bytes({0x00, 0x09, 0x80, 0x00}), true, "RR..|RR..", ""},
      {"data ends after a length field", Bytes({0x00, 0x02}), false, "....|....",
       "Unexpected end of ZGI while reading row length.\n"},
      {"data ends inside a list", Bytes({0x00, 0x05, 0x43, 0x00, 0x01}), false, "RB..|....",
       "Unexpected end of ZGI while reading pixel color list.\n"},
      {"zero-length rows", ZGIRow("") + ZGIRow(""), true, "....|....", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = DecodeZGI(Image(4, 2, c.rowData), false, true);
    EXPECT_EQ(d.ok, c.ok);
    EXPECT_EQ(Draw(d.pixels, 4), c.drawn);
    EXPECT_EQ(d.err, c.err);
  }
}

TEST_F(ZGIDecoderTest, FewerRowsInTheDataThanTheHeight) {
  ZGIFixture f = Image(2, 3, ZGIRow(Bytes({0x80, 0x01})));
  f.offsetY = 1;
  Decoded quiet = DecodeZGI(f, false, true);
  EXPECT_TRUE(quiet.ok);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(Draw(quiet.pixels, 2), "BB|..|..");
  EXPECT_EQ(DecodeZGI(f, true).err,
            "Row 0\nRow length is 2\nDraw code: 80  Instr: 80\nDraw one color 2\nColor index: 1\n"
            "drawcount: 0  colcount: 2  pixmap.width 2\n"
            "Skipping last 2 rows of pixmap.\n");

  // No rows at all: nothing is read, and the data present is extra.
  f.offsetY = 0;
  Decoded none = DecodeZGI(f, false, true);
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(Draw(none.pixels, 2), "..|..|..");
  EXPECT_EQ(none.err, "ZGI has extra bytes after the last row?\n");
}

TEST_F(ZGIDecoderTest, RowsBeyondTheHeightAreNeverDecoded) {
  // Five rows in the data of an image two rows high.
  const std::string row = ZGIRow(Bytes({0x80, 0x02}));
  ZGIFixture f = Image(2, 2, row + row + row + row + row);
  f.offsetY = 5;
  Decoded d = DecodeZGI(f);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(Draw(d.pixels, 2), "GG|GG");
  EXPECT_EQ(d.err,
            "ZGI has more rows (5) than the image height (2); only 2 rows were decoded.\n"
            "ZGI has extra bytes after the last row?\n");

  f.height = 0;  // an empty pixel buffer takes no rows at all
  d = DecodeZGI(f);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, "");
  EXPECT_EQ(d.err,
            "ZGI has more rows (5) than the image height (0); only 0 rows were decoded.\n"
            "ZGI has extra bytes after the last row?\n");
}

TEST_F(ZGIDecoderTest, ZeroWidthDecodesRowsWithoutPixels) {
  ZGIFixture f = Image(0, 2, ZGIRow(Bytes({0x00})) + ZGIRow(""));
  Decoded d = DecodeZGI(f);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.pixels, "");
  EXPECT_EQ(d.err, "ZGI indicated too many blanks in row 0\n");
}

TEST_F(ZGIDecoderTest, ConsumedCountDoesNotWrapAtRowLength65535) {
  // Row 0 of 65535 bytes: 32767 one-index lists fill the 32767-pixel row
  // (65534 bytes), then an alpha code whose index takes the count to 65536.
  // A 16-bit count would wrap to 0 and eat row 1 as part of row 0.
  std::string row0;
  for (int i = 0; i < 32767; ++i) row0 += Bytes({0x40, 0x00});
  row0 += Bytes({0xC0, 0x00});
  std::string rowData = Bytes({0xFF, 0xFF}) + row0 + ZGIRow(Bytes({0x80, 0x01}));
  ZGIFixture f = Image(32767, 2, rowData);
  Decoded d = DecodeZGI(f);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.err, "ZGI indicated too many pixels in row 0\n");
  const std::string drawn = Draw(d.pixels, 32767);
  EXPECT_EQ(drawn.substr(0, 32767), std::string(32767, 'R'));
  EXPECT_EQ(drawn.substr(32768, 3), "BB.");
}

namespace {

// A picture of many rows of every instruction at every count, made with the
// pixels each instruction must draw: wide enough that the decoder takes its
// block-drawing paths, and with instructions that end at, run past and stop
// short of the right edge, next to the end of the picture and of a band.
struct Generated {
  ZGIFixture fixture;
  std::string pixels;    // what must be decoded
  std::string warnings;  // what must be said
};

Generated GeneratedPicture(int16_t width, int16_t height, int colours, int invalidIndexRow, bool inAlpha,
                           int bad) {
  Generated g;
  uint32_t state = 2463534242u;
  auto next = [&state](uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % bound;
  };
  for (int i = 0; i < colours; ++i) g.fixture.palette.push_back(static_cast<uint16_t>(next(0x8000)));
  auto rgba = [&g](unsigned index, uint8_t alpha) {
    const uint16_t c = g.fixture.palette[index];
    return std::string({static_cast<char>(ZGI_5bit_to_8bit[(c >> 10) & 0x1F]),
                        static_cast<char>(ZGI_5bit_to_8bit[(c >> 5) & 0x1F]),
                        static_cast<char>(ZGI_5bit_to_8bit[c & 0x1F]), static_cast<char>(alpha)});
  };
  g.fixture.width = width;
  g.fixture.height = height;
  g.fixture.offsetY = height;
  for (int row = 0; row < height; ++row) {
    std::string code;
    std::string drawn;
    int x = 0;
    // Some rows end early: the rest is transparent.
    const int stop = row % 7 == 3 ? width - 100 : width;
    while (x < stop) {
      const int room = width - x;
      const uint32_t kind = next(4);
      // Mostly short counts, as in real pictures, sometimes the longest.
      const int longest = kind == 2 ? 65 : 64;
      const int shortest = kind == 2 ? 2 : 1;
      int n = next(4) == 0 ? longest : shortest + static_cast<int>(next(16));
      if (kind == 1) n = std::min(n, room);  // lists fit
      if (kind == 3) n = std::min(room, 1 + static_cast<int>(next(9)));  // a stretch of alpha pixels
      const int k = std::min(n, room);
      if (kind == 0) {
        code += static_cast<char>(ZGI_DRAW_BLANKS | (n - 1));
        drawn += std::string(static_cast<size_t>(k) * 4, '\0');
      } else if (kind == 1) {
        code += static_cast<char>(ZGI_DRAW_LIST | (n - 1));
        for (int i = 0; i < n; ++i) {
          const unsigned index = next(colours);
          code += static_cast<char>(index);
          drawn += rgba(index, 255);
        }
      } else if (kind == 2) {
        const unsigned index = next(colours);
        code += static_cast<char>(ZGI_DRAW_RUN | (n - 2));
        code += static_cast<char>(index);
        for (int i = 0; i < k; ++i) drawn += rgba(index, 255);
      } else {
        for (int i = 0; i < n; ++i) {
          const unsigned alpha = next(32);
          const unsigned index = next(colours);
          code += static_cast<char>(ZGI_DRAW_ALPHA | alpha);
          code += static_cast<char>(index);
          drawn += rgba(index, ZGI_5bit_to_8bit[alpha]);
        }
      }
      if (n > k) {
        g.warnings += std::string("ZGI indicated too many ") + (kind == 0 ? "blanks" : "pixels") + " in row " +
                      std::to_string(row) + "\n";
      }
      x += k;
      if (row == invalidIndexRow && x > width / 2) {
        // A long list, or a stretch of alpha pixels, whose index `bad`
        // lies past the palette: the pixels before it stay, the rest of the
        // picture is transparent.
        if (!inAlpha) code += static_cast<char>(ZGI_DRAW_LIST | 39);
        for (int i = 0; i < 40; ++i) {
          const unsigned index = i == bad ? colours + 1 : next(colours);
          if (inAlpha) code += static_cast<char>(ZGI_DRAW_ALPHA | 7);
          code += static_cast<char>(index);
          if (i < bad) drawn += rgba(index, inAlpha ? ZGI_5bit_to_8bit[7] : 255);
        }
        g.warnings += "Color index (" + std::to_string(colours + 1) + ") is larger than palette size in row " +
                      std::to_string(row) + "\n";
        g.fixture.rowData += ZGIRow(code);
        g.pixels += drawn;
        g.pixels.resize(static_cast<size_t>(width) * height * 4, '\0');
        return g;
      }
    }
    drawn.resize(static_cast<size_t>(width) * 4, '\0');
    g.fixture.rowData += ZGIRow(code);
    g.pixels += drawn;
  }
  return g;
}

// The pixels of `fixture` decoded in bands, and what was said.
Decoded DecodeInBands(const ZGIFixture& fixture) {
  Decoded result;
  ZGIPointers pointers;
  EXPECT_TRUE(ReadZGIBytes(BuildZGI(fixture), pointers, result.err));
  RGBA_Pixmap8 pixmap;
  CaptureOutput capture;
  EXPECT_TRUE(ZGINewPalette(pointers, pixmap));
  const size_t rowBytes = static_cast<size_t>(pixmap.width) * ZGI_RGBA_SIZE;
  const ZGIBandSink sink = [&result, rowBytes](const uint8_t* band, size_t rows) {
    result.pixels.append(reinterpret_cast<const char*>(band), rows * rowBytes);
    return true;
  };
  bool sinkFailed = false;
  result.ok = ZGIDecodeInBands(pointers, pixmap, false, false, sink, sinkFailed);
  ZGIReleasePixmap(pixmap);
  ZGIRelease(pointers);
  result.err = capture.Err();
  return result;
}

}  // namespace

TEST_F(ZGIDecoderTest, WidePicturesDecodeTheSameOnEveryPath) {
  // Bands of 16 rows of 1000 pixels; a full palette and one of 200 colours
  // (whose indices 200 to 255 are faults); a fault in a long list, and in a
  // stretch of alpha pixels.
  const struct {
    const char* name;
    int colours;
    int invalidIndexRow;
    bool inAlpha;
    int bad;
  } cases[] = {{"256 colours", 256, -1, false, 0},
               {"200 colours", 200, -1, false, 0},
               {"fault in a list", 200, 22, false, 19},
               {"fault in the 5th of a stretch of alpha pixels", 200, 21, true, 4},
               {"fault in the 6th", 200, 21, true, 5},
               {"fault in the 7th", 200, 21, true, 6},
               {"fault in the 8th", 200, 21, true, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Generated g = GeneratedPicture(1000, 40, c.colours, c.invalidIndexRow, c.inAlpha, c.bad);
    const bool ok = c.invalidIndexRow < 0;
    for (bool dirty : {false, true}) {
      const Decoded quiet = DecodeZGI(g.fixture, false, dirty);
      EXPECT_EQ(quiet.ok, ok);
      EXPECT_EQ(quiet.err, g.warnings);
      EXPECT_TRUE(quiet.pixels == g.pixels);
    }
    const Decoded traced = DecodeZGI(g.fixture, true);
    EXPECT_EQ(traced.ok, ok);
    EXPECT_TRUE(traced.pixels == g.pixels);
    const Decoded banded = DecodeInBands(g.fixture);
    EXPECT_EQ(banded.ok, ok);
    EXPECT_EQ(banded.err, g.warnings);
    EXPECT_TRUE(banded.pixels == g.pixels);
  }
}
