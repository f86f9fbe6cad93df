// zgienc end to end: exact stdout, stderr, output files and exit status, and
// the round trip zgienc then zgiconv on generated images and on images that
// ImageMagick carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "archive.h"
#include "deflated.h"
#include "files.h"
#include "image_builder.h"
#include "pixmap_view.h"
#include "png_builder.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi.h"
#include "zgi_builder.h"

namespace {

// What the library makes of an image, for the sizes and counts the tool
// reports.
struct Encoded {
  std::string zgi;
  ZGIEncodeStats stats;
};
Encoded EncodeInProcess(TestImage image) {
  Encoded e;
  e.zgi = InProcessZGI(image, &e.stats);
  EXPECT_FALSE(e.zgi.empty());
  return e;
}

// The image in a PAM file as zgiconv writes it (RGB_ALPHA, one comment line).
TestImage ParsePAM(const std::string& pam) {
  TestImage image;
  size_t end = pam.find("ENDHDR\n");
  if (end == std::string::npos || std::sscanf(pam.c_str(), "P7\nWIDTH %d\nHEIGHT %d", &image.width,
                                              &image.height) != 2)
    return image;
  image.rgba = pam.substr(end + 7);
  return image;
}

class ZgiencTest : public testing::Test {
 protected:
  void SetUp() override {
    small_ = GeneratedImage(90, 12, 40, 7);
    WriteFile(dir_ / "a.pam", PAMFile(small_));
    // Grey and opaque, as a PPM file holds it.
    grey_ = GeneratedImage(20, 6, 5, 8);
    for (size_t i = 0; i < grey_.rgba.size(); i += 4) {
      grey_.rgba[i + 1] = grey_.rgba[i + 2] = grey_.rgba[i];
      grey_.rgba[i + 3] = '\xFF';
    }
    WriteFile(dir_ / "b.ppm", PPMFile(grey_));
  }
  ToolResult Run(const std::vector<std::string>& args, bool combined = false) {
    RunOptions options;
    options.cwd = dir_.path();
    options.combined = combined;
    return RunTool("zgienc", args, options);
  }
  // Decodes with zgiconv; the comment line holds the path.
  std::string Decode(const std::string& zgi) {
    ToolResult r = RunTool("zgiconv", {zgi}, RunOptions{dir_.path(), false, -1, "", false, ""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, PlatformLine());
    return r.out;
  }
  std::string WroteLine(const std::string& path, const TestImage& image) {
    Encoded e = EncodeInProcess(image);
    return "Wrote " + path + ": " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " pixels, " + std::to_string(e.stats.paletteCount) +
           " colors, " + std::to_string(e.zgi.size()) + " bytes\n";
  }
  TempDir dir_;
  TestImage small_;
  TestImage grey_;
};

}  // namespace

TEST_F(ZgiencTest, UsageWithoutArguments) {
  ToolResult r = Run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out,
            "zgienc -- converts PAM, PPM and PNG images to ZGI files.\n" + VersionLine() +
                "\n"
                "\n"
                "Usage:     zgienc [options] [filenames]\n"
                "\n"
                "Options:   -d path    output directory\n"
                "           -!         overwrite existing files\n"
                "           -v         verbose output\n"
                "           -p file    keep the palette and offset of ZGI file\n"
                "                      (the picture the images replace)\n"
                "           -maxpixels n\n"
                "                      refuse pictures of more than n pixels\n"
                "                      (default 33554432)\n"
                "\n");
  // -d without its value is no command line either.
  ToolResult missing = Run({"-d"});
  EXPECT_EQ(missing.status, 255);
  EXPECT_EQ(missing.out, r.out);
}

TEST_F(ZgiencTest, EachInputBecomesNameDotZgiAndDecodesToTheMappedImage) {
  MakeDirectory(dir_ / "out");
  ToolResult r = Run({"-v", "-d", "out", "a.pam", dir_ / "b.ppm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out, WroteLine("out/a.zgi", small_) + WroteLine("out/b.zgi", grey_));
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"a.zgi", "b.zgi"}));

  const TestImage mapped = MappedImage(small_);
  EXPECT_TRUE(Decode("out/a.zgi") == PAMImage(90, 12, "out/a.zgi", mapped.rgba));
  EXPECT_TRUE(Decode("out/b.zgi") == PAMImage(20, 6, "out/b.zgi", MappedImage(grey_).rgba));
}

TEST_F(ZgiencTest, OptionsApplyToTheFilesAfterThemAndAfterDashesEverythingIsAFile) {
  MakeDirectory(dir_ / "out");
  ToolResult r = Run({"a.pam", "-d", "out", "-v", "--", "-x", "b.ppm"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, PlatformLine() + "Could not open input file -x\n" + WroteLine("out/b.zgi", grey_));
  EXPECT_TRUE(FileExists(dir_ / "a.zgi"));
  EXPECT_EQ(ListDir(dir_ / "out"), (std::vector<std::string>{"b.zgi"}));
}

TEST_F(ZgiencTest, AnExistingOutputIsKeptUnlessOverwriting) {
  WriteFile(dir_ / "a.zgi", "keep");
  ToolResult r = Run({"a.pam", "b.ppm"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, PlatformLine() + "Output file a.zgi already exists!\n");
  EXPECT_EQ(ReadFile(dir_ / "a.zgi"), "keep");
  EXPECT_TRUE(FileExists(dir_ / "b.zgi"));

  ToolResult again = Run({"-!", "a.pam", "b.ppm"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, PlatformLine());
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(ReadFile(dir_ / "a.zgi") == EncodeInProcess(small_).zgi);

  // An input that would be its own output is refused, even with -!.
  WriteFile(dir_ / "self.zgi", PAMFile(small_));
  ToolResult self = Run({"-!", "self.zgi"});
  EXPECT_EQ(self.status, 1);
  EXPECT_EQ(self.err, PlatformLine() + "Output file self.zgi is the input file self.zgi\n");
  EXPECT_EQ(ReadFile(dir_ / "self.zgi"), PAMFile(small_));
}

TEST_F(ZgiencTest, BadInputsAreReportedAndNothingIsWrittenForThem) {
  WriteFile(dir_ / "short.pam", PAMFile(small_).substr(0, 500));
  WriteFile(dir_ / "pic.gif", "GIF89a....");
  WriteFile(dir_ / "huge.pam", "P7\nWIDTH 40000\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
  ToolResult r = Run({"short.pam", "missing.pam", "pic.gif", "huge.pam", "b.ppm"}, true);
  EXPECT_EQ(r.status, 1);
  const size_t headerBytes = PAMFile(small_).size() - small_.rgba.size();
  EXPECT_EQ(r.out, PlatformLine() + "Error reading image file short.pam: the pixel data end after " +
                       std::to_string(500 - headerBytes) + " of 4320 bytes.\n"
                       "Could not open input file missing.pam\n"
                       "Error reading image file pic.gif: not a PAM (P7), PPM (P6) or PNG image.\n"
                       "Error reading image file huge.pam: WIDTH 40000 is out of range (1 to "
                       "32767).\n");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.pam", "b.ppm", "b.zgi", "huge.pam",
                                                            "pic.gif", "short.pam"}));
}

TEST_F(ZgiencTest, AnOutputThatCannotBeWrittenLeavesNothing) {
  QRV_POSIX_ONLY("a file-size limit");
  ToolResult r = Run({"-d", "nowhere", "a.pam"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, PlatformLine() + "Could not open output file nowhere/a.zgi\n");

  // A full disk: the write fails, and neither the file nor its temporary
  // stays behind.
  RunOptions limited;
  limited.cwd = dir_.path();
  limited.fileSizeLimit = 100;
  ToolResult full = RunTool("zgienc", {"a.pam"}, limited);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, PlatformLine() + "Error writing output file a.zgi\n");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.pam", "b.ppm"}));
}

TEST_F(ZgiencTest, ManyColoursDrawOneWarningLine) {
  const TestImage gradient = GradientImage(120, 80);
  WriteFile(dir_ / "g.ppm", PPMFile(gradient));
  const Encoded e = EncodeInProcess(gradient);
  ToolResult r = Run({"g.ppm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() + "Warning: g.ppm has " + std::to_string(e.stats.colorCount) +
                       " colors; reduced to " + std::to_string(e.stats.paletteCount) +
                       " without dithering.\n");
  EXPECT_TRUE(ReadFile(dir_ / "g.zgi") == e.zgi);
}

// Images that nobody here drew: those ImageMagick carries, when it is
// installed.
class ZgiencImageMagickTest : public ZgiencTest {
 protected:
  bool Convert(const std::string& args, const std::string& file) {
    const std::string command = "convert " + args + " -depth 8 '" + (dir_ / file) + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && FileExists(dir_ / file);
  }
};

TEST_F(ZgiencImageMagickTest, RoundTripOfBuiltInImages) {
  if (!Convert("rose:", "rose.ppm")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // Images of at most 256 colours come back exactly as mapped.
  struct Case {
    std::string args, file;
  };
  const Case exact[] = {
      {"rose: +dither -colors 256", "rose256.ppm"},
      {"netscape:", "netscape.ppm"},
      {"granite:", "granite-rgb.pam"},
      {"granite: -colorspace gray", "granite-grey.pam"},
      {"logo: -resize 25% +dither -colors 64 -alpha set -channel A "
       "-fx 'i<40?0:(j<30?0.5:1)' +channel",
       "logo-alpha.pam"}};
  for (const Case& c : exact) {
    ASSERT_TRUE(Convert(c.args, c.file)) << c.args;
    const std::string zgi = GetFileBasename(c.file) + ".zgi";
    ToolResult r = Run({c.file});
    EXPECT_EQ(r.status, 0) << c.file;
    EXPECT_EQ(r.err, PlatformLine()) << c.file;
    TestImage original;
    {
      // Read the input as zgienc does, through the library's reader.
      FILE* f = std::fopen((dir_ / c.file).c_str(), "rb");
      RGBA_Pixmap8 pixmap;
      ASSERT_TRUE(ZGIReadPixmapFromPAMFile(f, c.file.c_str(), pixmap));
      std::fclose(f);
      original.width = pixmap.width;
      original.height = pixmap.height;
      original.rgba.assign(reinterpret_cast<char*>(pixmap.pixels), pixmap.pixelBytes);
      ZGIReleasePixmap(pixmap);
    }
    const TestImage decoded = ParsePAM(Decode(zgi));
    EXPECT_EQ(decoded.width, original.width) << c.file;
    EXPECT_EQ(decoded.height, original.height) << c.file;
    EXPECT_TRUE(decoded.rgba == MappedImage(original).rgba) << c.file;
  }

  // The rose in all its colours: a reduced palette, each pixel its nearest
  // entry, and an error near that of the 5-bit mapping itself.
  ToolResult r = Run({"rose.ppm"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.find(PlatformLine() + "Warning: rose.ppm has "), 0u) << r.err;
  const std::string decodedPAM = Decode("rose.zgi");
  const TestImage decoded = ParsePAM(decodedPAM);
  // The palette holds only entries some pixel took: the decoded image
  // encodes to the same bytes.
  WriteFile(dir_ / "again.pam", decodedPAM);
  EXPECT_EQ(Run({"again.pam"}).status, 0);
  EXPECT_TRUE(ReadFile(dir_ / "again.zgi") == ReadFile(dir_ / "rose.zgi"));
  TestImage rose;
  rose.width = 70;
  rose.height = 46;
  const std::string ppm = ReadFile(dir_ / "rose.ppm");
  for (size_t i = ppm.size() - 70 * 46 * 3; i < ppm.size(); i += 3) rose.rgba += ppm.substr(i, 3) + '\xFF';
  ASSERT_EQ(decoded.rgba.size(), rose.rgba.size());
  EXPECT_LT(ColorMSE(decoded, rose), 20.0);
  EXPECT_GT(ColorMSE(decoded, rose), ColorMSE(MappedImage(rose), rose));
}

// A picture past the pixel budget is refused from its header, in every form
// zgienc reads: one line, status 1, nothing written. The PNG is the 130 KB
// file of 32767 x 32767 blank 1-bit pixels whose deflated rows the file can
// hold. -maxpixels sets the budget for the files after it.
TEST_F(ZgiencTest, APicturePastTheBudgetIsRefusedFromItsHeader) {
  const uint32_t side = 32767;
  const std::string idat = DeflatedZeros(static_cast<uint64_t>(side / 8 + 1 + 1) * side);
  ASSERT_FALSE(idat.empty());
  // A chunk of padding keeps the file above what the rows need in any zlib.
  const std::string png = BuildPNG({{"IHDR", IHDRData(side, side, 1, 3)},
                                    {"PLTE", Bytes({0, 0, 0})},
                                    {"IDAT", idat},
                                    {"prVt", std::string(8192, 'x')},
                                    {"IEND", ""}});
  ASSERT_LT(png.size(), 150000u);
  WriteFile(dir_ / "huge.png", png);
  WriteFile(dir_ / "huge.pam",
            "P7\nWIDTH 32767\nHEIGHT 32767\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  WriteFile(dir_ / "huge.ppm", "P6\n32767 32767\n255\n");
  const std::string past = " is 32767 x 32767 pixels, past the budget of 33554432 pixels.\n";
  ToolResult r = Run({"huge.png", "huge.pam", "huge.ppm", "-maxpixels", "1079", "a.pam", "-maxpixels",
                      "1080", "b.ppm"},
                     true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, PlatformLine() + "huge.png" + past + "huge.pam" + past + "huge.ppm" + past +
                       "a.pam is 90 x 12 pixels, past the budget of 1079 pixels.\n");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.pam", "b.ppm", "b.zgi", "huge.pam",
                                                            "huge.png", "huge.ppm"}));
  ASSERT_EQ(ReadFile(dir_ / "b.zgi"), EncodeInProcess(grey_).zgi);

  // A picture of exactly the budget is encoded.
  r = Run({"-maxpixels", "1080", "a.pam"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(ReadFile(dir_ / "a.zgi"), EncodeInProcess(small_).zgi);
}

// Inputs are regular files: a FIFO named like a picture is refused at
// once, never waited on. A bad pixel count is a usage error.
TEST_F(ZgiencTest, AFIFOAndABadPixelCountAreRefused) {
  QRV_POSIX_ONLY("FIFOs");
  ASSERT_EQ(mkfifo((dir_ / "fifo.pam").c_str(), 0644), 0);
  ToolResult r = Run({"fifo.pam", "b.ppm"}, true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, PlatformLine() + "Input file fifo.pam is not a regular file.\n");
  EXPECT_TRUE(FileExists(dir_ / "b.zgi"));

  const ToolResult usage = Run({});
  r = Run({"-maxpixels", "many", "a.pam"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, PlatformLine() + "Invalid pixel count for -maxpixels option: many\n");
  EXPECT_EQ(r.out, usage.out);
  EXPECT_FALSE(FileExists(dir_ / "a.zgi"));
}
