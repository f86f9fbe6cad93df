// zgienc's PNG input end to end: the round trips ZGI -> PNG -> ZGI and
// indexed PNG -> ZGI -> PNG, every colour type and bit depth from images
// that ImageMagick makes, and broken files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "files.h"
#include "image_builder.h"
#include "pixmap_view.h"
#include "png_builder.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi.h"
#include "zgi_builder.h"

namespace {

// The pixels of a PAM that zgiconv wrote.
std::string PAMPixels(const std::string& pam) {
  const size_t end = pam.find("ENDHDR\n");
  return end == std::string::npos ? "" : pam.substr(end + 7);
}

// The ZGI palette: 16-bit entries from byte 16 to the image header.
std::string ZGIPalette(const std::string& zgi) {
  const uint32_t offset = static_cast<uint32_t>(static_cast<unsigned char>(zgi[10])) << 8 |
                          static_cast<unsigned char>(zgi[11]);
  return zgi.substr(16, offset - 16);
}

const PNGChunk* FindChunk(const std::vector<PNGChunk>& chunks, const std::string& type) {
  for (const PNGChunk& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

// The pixels of a PAM from pngtopam -alphapam (grey or colour, with or
// without alpha, maxval 1 to 65535) as 8-bit RGBA, samples rounded.
std::string NetpbmRGBA8(const std::string& pam) {
  unsigned width = 0, height = 0, depth = 0, maxval = 0;
  const size_t end = pam.find("ENDHDR\n");
  if (end == std::string::npos ||
      std::sscanf(pam.c_str(), "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL %u", &width, &height,
                  &depth, &maxval) != 4 ||
      depth < 1 || depth > 4 || maxval < 1)
    return "unreadable";
  const size_t bytes = maxval > 255 ? 2 : 1;
  const std::string data = pam.substr(end + 7);
  auto sample = [&](size_t i) {
    unsigned v = static_cast<unsigned char>(data[i * bytes]);
    if (bytes == 2) v = v << 8 | static_cast<unsigned char>(data[i * bytes + 1]);
    return static_cast<char>((v * 255 + maxval / 2) / maxval);
  };
  std::string rgba;
  const bool color = depth >= 3, alpha = depth == 2 || depth == 4;
  for (size_t p = 0; (p + 1) * depth * bytes <= data.size(); ++p) {
    const size_t s = p * depth;
    rgba += sample(s);
    rgba += color ? sample(s + 1) : sample(s);
    rgba += color ? sample(s + 2) : sample(s);
    rgba += alpha ? sample(s + depth - 1) : '\xFF';
  }
  return rgba;
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ZgiencPNGTest : public testing::Test {
 protected:
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  // Runs a tool that must succeed quietly.
  void Quiet(const std::string& tool, const std::vector<std::string>& args) {
    ToolResult r = Run(tool, args);
    EXPECT_EQ(r.status, 0) << tool << " " << args.back() << ": " << r.err;
    EXPECT_EQ(r.err, PlatformLine()) << tool << " " << args.back();
  }
  std::string Decoded(const std::string& zgi) {
    Quiet("zgiconv", {"-o", "decoded.pam", zgi});
    return PAMPixels(ReadFile(dir_ / "decoded.pam"));
  }
  TempDir dir_;
};

}  // namespace

TEST_F(ZgiencPNGTest, ZGIToPNGToZGIGivesTheSameFile) {
  // Encoder output has every entry used and distinct: the same bytes come
  // back, palette order included.
  struct Case {
    int width, height, colors;
  };
  const Case cases[] = {{1, 1, 1}, {40, 7, 3}, {90, 12, 40}, {130, 30, 200}, {64, 64, 256}};
  uint32_t seed = 20;
  for (const Case& c : cases) {
    const std::string zgi = InProcessZGI(GeneratedImage(c.width, c.height, c.colors, seed++));
    WriteFile(dir_ / "a.zgi", zgi);
    Quiet("zgiconv", {"-o", "a.png", "a.zgi"});
    std::remove((dir_ / "a.zgi").c_str());
    Quiet("zgienc", {"a.png"});
    EXPECT_TRUE(ReadFile(dir_ / "a.zgi") == zgi) << c.colors << " colours";
  }

  // A palette in no sorted order, with an unused entry and a duplicate: the
  // pixels come back, the used entries in their order, merged.
  ZGIFixture f = ZGIWorkedExample();  // red, blue
  f.palette = {kRed, kGreen, kBlue, kRed};
  f.rowData = ZGIRow(Bytes({0x81, 0x03, 0x00})) + ZGIRow(Bytes({0xC5, 0x02, 0x41, 0x00, 0x02}));
  WriteFile(dir_ / "b.zgi", BuildZGI(f));
  const std::string pixels = Decoded("b.zgi");
  Quiet("zgiconv", {"-o", "b.png", "b.zgi"});
  MakeDirectory(dir_ / "back");
  Quiet("zgienc", {"-d", "back", "b.png"});
  const std::string again = ReadFile(dir_ / "back/b.zgi");
  EXPECT_EQ(Hex(ZGIPalette(again)), Hex(Bytes({0x7C, 0x00, 0x00, 0x1F})));
  EXPECT_TRUE(Decoded("back/b.zgi") == pixels);
}

TEST_F(ZgiencPNGTest, IndexedPNGToZGIToPNGKeepsPixelsAndTheOrderOfUsedEntries) {
  // Entries: blue, green (unused), red with alpha 0x80, yellow; the pixels
  // use yellow, blue, the translucent red, and entry 4, a black with alpha 0.
  const PNGChunk plte = {"PLTE", Bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0})};
  const PNGChunk trns = {"tRNS", Bytes({255, 255, 0x80, 255, 0})};
  WriteFile(dir_ / "p.png", SimplePNG(4, 2, 8, 3, {Bytes({3, 0, 2, 4}), Bytes({0, 0, 3, 2})},
                                      {plte, trns}));
  Quiet("zgienc", {"p.png"});
  Quiet("zgiconv", {"-o", "q.png", "p.zgi"});
  const std::vector<PNGChunk> chunks = PNGChunks(ReadFile(dir_ / "q.png"));
  ASSERT_NE(FindChunk(chunks, "PLTE"), nullptr);
  // The used entries in their order (blue, red, yellow; green dropped), then
  // the translucent red as a further value and the blank. 0x80 is the 5-bit
  // alpha 16, 132 in 8 bits.
  EXPECT_EQ(Hex(FindChunk(chunks, "PLTE")->data),
            Hex(Bytes({0, 0, 255, 255, 0, 0, 255, 255, 0, 255, 0, 0, 0, 0, 0})));
  EXPECT_EQ(Hex(FindChunk(chunks, "tRNS")->data), Hex(Bytes({255, 255, 255, 132, 0})));
  Quiet("zgiconv", {"-o", "p.pam", "p.zgi"});
  const std::string y = Bytes({255, 255, 0, 255}), b = Bytes({0, 0, 255, 255}),
                    r = Bytes({255, 0, 0, 132}), blank = Bytes({0, 0, 0, 0});
  EXPECT_EQ(Hex(PAMPixels(ReadFile(dir_ / "p.pam"))), Hex(y + b + r + blank + b + b + y + r));
}

TEST_F(ZgiencPNGTest, BrokenPNGFilesAreReportedAndNothingIsWritten) {
  const std::string good = SimplePNG(2, 1, 8, 0, {Bytes({0, 255})});
  WriteFile(dir_ / "cut.png", good.substr(0, good.size() - 5));
  std::string crc = good;
  crc[8 + 8 + 13] ^= 1;
  WriteFile(dir_ / "crc.png", crc);
  WriteFile(dir_ / "good.png", good);
  ToolResult r = Run("zgienc", {"-v", "cut.png", "crc.png", "good.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Error reading image file cut.png: the file ends early.\n"
                       "Error reading image file crc.png: IHDR: CRC error.\n");
  EXPECT_EQ(r.out, "Wrote good.zgi: 2 x 1 pixels, 2 colors, " +
                       std::to_string(ReadFile(dir_ / "good.zgi").size()) + " bytes\n");
  EXPECT_EQ(ListDir(dir_.path()),
            (std::vector<std::string>{"crc.png", "cut.png", "good.png", "good.zgi"}));
}

// Every colour type and bit depth as ImageMagick writes them: zgienc gives
// the image that Netpbm reads, mapped to 5 bits.
TEST_F(ZgiencPNGTest, EveryColourTypeAndBitDepthFromImageMagick) {
  QRV_POSIX_ONLY("POSIX device files");
  if (Shell("convert rose: -depth 8 '" + (dir_ / "probe.ppm") + "' 2>/dev/null") != 0 ||
      Shell("command -v pngtopam >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's convert or Netpbm is not installed";
  struct Case {
    std::string args;  // between the source image and the output
    std::string file;
    std::string kind;  // in pngcheck's or file's words, checked when pngcheck is there
  };
  const std::string src = "rose: -resize 50%";
  const std::string alpha = " -alpha set -channel A -fx 'i<8?0:(j<6?0.5:1)' +channel";
  const Case cases[] = {
      {src + " +dither -colors 200", "PNG8:p8.png", "8-bit palette"},
      {src + " +dither -colors 12 -define png:color-type=3 -define png:bit-depth=4", "p4.png",
       "4-bit palette"},
      {src + " +dither -colors 3 -define png:color-type=3 -define png:bit-depth=2", "p2.png",
       "2-bit palette"},
      {src + " -threshold 50% -type palette -define png:bit-depth=1", "PNG8:p1.png", "1-bit palette"},
      {src + " +dither -colors 40" + alpha, "PNG8:pt.png", "palette+trns"},
      {src, "PNG24:rgb.png", "24-bit RGB"},
      {src + alpha, "PNG32:rgba.png", "32-bit RGB+alpha"},
      {src + " -depth 16", "PNG48:rgb16.png", "48-bit RGB"},
      {src + alpha + " -depth 16", "PNG64:rgba16.png", "64-bit RGB+alpha"},
      {src + " -colorspace gray -depth 8 -define png:color-type=0", "g8.png", "grayscale"},
      {src + " -colorspace gray -depth 16 -define png:color-type=0 -define png:bit-depth=16", "g16.png",
       "16-bit grayscale"},
      {src + " -colorspace gray -depth 4 -define png:color-type=0 -define png:bit-depth=4", "g4.png",
       "4-bit grayscale"},
      {src + " -colorspace gray -threshold 50% -define png:color-type=0 -define png:bit-depth=1",
       "g1.png", "1-bit grayscale"},
      {src + " -colorspace gray" + alpha + " -define png:color-type=4", "ga.png", "grayscale+alpha"},
      {src + " -interlace PNG", "PNG24:rgbi.png", "interlaced"},
      {src + " +dither -colors 30 -interlace PNG", "PNG8:pi.png", "interlaced"},
  };
  const bool pngcheck = Shell("command -v pngcheck >/dev/null 2>&1") == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = c.file.substr(c.file.find(':') + 1);
    ASSERT_EQ(Shell("convert " + c.args + " '" + c.file.substr(0, c.file.find(':') + 1) +
                    (dir_ / name) + "' 2>/dev/null"),
              0);
    if (pngcheck) {
      const std::string text = dir_ / "check.txt";
      Shell("pngcheck '" + (dir_ / name) + "' > '" + text + "' 2>&1");
      EXPECT_NE(ReadFile(text).find(c.kind), std::string::npos) << ReadFile(text);
    }
    // The samples as Netpbm's pngtopam reads them, rounded to 8 bits.
    ASSERT_EQ(Shell("pngtopam -alphapam '" + (dir_ / name) + "' > '" + (dir_ / "n.pam") +
                    "' 2>/dev/null"),
              0);
    TestImage image;
    image.rgba = NetpbmRGBA8(ReadFile(dir_ / "n.pam"));
    ToolResult r = Run("zgienc", {"-!", name});
    EXPECT_EQ(r.status, 0);
    const std::string zgi = name.substr(0, name.size() - 4) + ".zgi";
    const std::string pixels = Decoded(zgi);
    ASSERT_EQ(pixels.size(), image.rgba.size());
    image.width = static_cast<int>(pixels.size() / 4);
    image.height = 1;
    if (r.err == PlatformLine()) {
      EXPECT_TRUE(pixels == MappedImage(image).rgba);
    } else {
      // Many colours: reduced, with its warning.
      EXPECT_EQ(r.err.find(PlatformLine() + "Warning: " + name + " has "), 0u) << r.err;
    }
  }
}

TEST_F(ZgiencPNGTest, OffsetTravelsInOFFsAndAReferenceKeepsPaletteAndOffset) {
  // The worked example (red, blue; translucent and blank pixels) at x
  // offset 7, with a green entry no pixel uses and red again.
  ZGIFixture f = ZGIWorkedExample();
  f.palette = {kRed, kBlue, kGreen, kRed};
  f.offsetX = 7;
  WriteFile(dir_ / "old.zgi", BuildZGI(f));
  Quiet("zgiconv", {"-o", "old.png", "old.zgi"});
  const std::vector<PNGChunk> chunks = PNGChunks(ReadFile(dir_ / "old.png"));
  ASSERT_NE(FindChunk(chunks, "oFFs"), nullptr);
  EXPECT_EQ(Hex(FindChunk(chunks, "oFFs")->data), Hex(Bytes({0, 0, 0, 7, 0, 0, 0, 0, 0})));
  if (Shell("command -v pngcheck >/dev/null") == 0) {
    EXPECT_EQ(Shell("cd '" + dir_.path() + "' && pngcheck -q old.png >/dev/null"), 0);
  }
  // Without a reference the offset comes back from oFFs.
  MakeDirectory(dir_ / "back");
  Quiet("zgienc", {"-d", "back", "old.png"});
  const std::string back = ReadFile(dir_ / "back/old.zgi");
  const size_t offsetAt = 16 + ZGIPalette(back).size() + ZGI_OFFSET_X_OFFSET;
  EXPECT_EQ(Hex(back.substr(offsetAt, 2)), "00 07");

  // An opaque picture from an editor that wrote its own palette order and
  // no oFFs: white, blue, red.
  const PNGChunk plte = {"PLTE", Bytes({255, 255, 255, 0, 0, 255, 255, 0, 0})};
  WriteFile(dir_ / "new.png", SimplePNG(3, 1, 8, 3, {Bytes({0, 1, 2})}, {plte}));
  ToolResult r = Run("zgienc", {"-p", "old.zgi", "new.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Warning: new.png has 5 palette entries; the picture it replaces had 4.\n"
                       "Warning: new.png has no transparent pixels; the picture it replaces had "
                       "some.\n");
  const std::string zgi = ReadFile(dir_ / "new.zgi");
  // Every entry of the reference in its order, then white.
  EXPECT_EQ(Hex(ZGIPalette(zgi)), Hex(Bytes({0x7C, 0, 0, 0x1F, 0x03, 0xE0, 0x7C, 0, 0x7F, 0xFF})));
  EXPECT_EQ(Hex(zgi.substr(16 + 10 + ZGI_OFFSET_X_OFFSET, 2)), "00 07");
  EXPECT_EQ(Hex(Decoded("new.zgi")),
            Hex(Bytes({255, 255, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255})));

  // A reference that cannot serve ends the run before anything is written.
  struct Bad {
    std::string reference, err;
  };
  const Bad bads[] = {
      {"missing.zgi", "Could not open input file missing.zgi\n"},
      {"new.png", "File is not an ZGI resource (signature is invalid).\n"
                  "Could not read the reference picture new.png\n"},
  };
  for (const Bad& bad : bads) {
    ToolResult refused = Run("zgienc", {"-!", "-p", bad.reference, "new.png"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, PlatformLine() + bad.err);
    EXPECT_TRUE(ReadFile(dir_ / "new.zgi") == zgi);
  }
}
