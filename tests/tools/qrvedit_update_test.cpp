// The folder round trip end to end: qrvunpack -m -png writes the files and
// their manifest, an editor changes some of them, qrvedit -u puts back what
// changed and nothing else. The archive carries IDs past 16 bits, flags and
// bytes the writer never makes, so that every kept byte shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "byteorder.h"
#include "files.h"
#include "run_tool.h"
#include "zgi.h"
#include "zgi_builder.h"

namespace {

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A picture of the worked example's shape with its own palette and offset.
std::string Picture(std::vector<uint16_t> palette, int16_t offsetX) {
  ZGIFixture f = ZGIWorkedExample();
  f.palette = std::move(palette);
  f.offsetX = offsetX;
  return BuildZGI(f);
}

// The archive's resources, in table order, and the names qrvunpack gives
// them under "parts/game".
struct Part {
  FixtureResource resource;
  std::string file;
};
std::vector<Part> Parts() {
  return {
      {{"ZGI", 0x12340001, Picture({kRed, kBlue, kGreen, kRed}, 7)}, "game001-0001.png"},
      {{"ZGI", 0x12340002, Picture({kRed, kBlue}, 0)}, "game002-0002.png"},
      {{"ZGI", 0x00000003, Picture({kRed, kBlue}, 0), 0x40000000}, "game003-0003.png"},
      {{"ZGI", 0x00000004, Picture({kBlue, kRed}, 3)}, "game004-0004.png"},
      {{"TXT", 0x00000005, "some notes\n"}, "game005-0005.txt"},
      {{"TXT", 0x00010005, "other notes\n"}, "game006-0005.txt"},
      {{"ZGI", 0x00000007, Picture({kGreen, kBlue}, 0)}, "game007-0007.png"},
  };
}

std::string ArchiveBytes() {
  std::vector<FixtureResource> plain;
  for (const Part& p : Parts()) plain.push_back(p.resource);
  std::string bytes = BuildArchive(plain);
  bytes[7] = '\x42';
  PatchLE32(bytes, EntryPosition(0) + 4, 0xCAFEF00Du);
  for (size_t k = 0; k < plain.size(); ++k) {
    const int index = static_cast<int>(k) + 1;
    PatchLE32(bytes, EntryPosition(index) + 4, 0x1000u + index);
    bytes.replace(RecordPosition(plain, index) + 8, 12, "reserved-" + std::to_string(100 + k));
  }
  return bytes + "TRAILER";
}

// A decoded picture, for comparing what a resource shows.
struct Shown {
  bool decoded = false;
  int width = 0, height = 0, offsetX = 0;
  std::string pixels;   // RGBA, fully transparent pixels as 0 0 0 0
  std::string palette;  // RGBA entries, in order
};
Shown Show(const std::string& zgi) {
  Shown shown;
  RGBA_Pixmap8 pixmap;
  if (!ZGIDecodeResource(reinterpret_cast<const unsigned char*>(zgi.data()), zgi.size(), "test",
                         ZGI_DEFAULT_MAX_PIXELS, pixmap))
    return shown;
  shown.decoded = true;
  shown.width = pixmap.width;
  shown.height = pixmap.height;
  shown.offsetX = pixmap.offsetX;
  shown.pixels.assign(reinterpret_cast<const char*>(pixmap.pixels), pixmap.pixelBytes);
  for (size_t i = 0; i + 3 < shown.pixels.size(); i += 4)
    if (shown.pixels[i + 3] == 0) shown.pixels.replace(i, 4, std::string(4, '\0'));
  shown.palette.assign(reinterpret_cast<const char*>(pixmap.palette), pixmap.paletteCount * 4);
  ZGIReleasePixmap(pixmap);
  return shown;
}

class QrveditUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    QRVSetNativeByteOrder();
    WriteFile(dir_ / "game.qrv", ArchiveBytes());
    Expect("qrvunpack", {"-m", "-png", "-d", "parts", "game.qrv"}, 0);
    original_ = ReadFile(dir_ / "game.qrv");
  }
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  // Runs a tool and checks its status and standard error, and its output
  // when `out` is given.
  void Expect(const std::string& tool, const std::vector<std::string>& args, int status,
              const std::string& err = "", const char* out = nullptr) {
    const ToolResult r = Run(tool, args);
    EXPECT_EQ(r.status, status) << tool << " " << r.err;
    EXPECT_EQ(r.err, PlatformLine() + err) << tool;
    if (out != nullptr) {
      EXPECT_EQ(r.out, out) << tool;
    }
  }
  // The resources of an archive, as qrvunpack extracts them to `folder`.
  std::vector<std::string> Resources(const std::string& archive, const std::string& folder) {
    Expect("qrvunpack", {"-d", folder, archive}, 0);
    std::vector<std::string> data;
    for (const std::string& name : ListDir(dir_ / folder))
      data.push_back(ReadFile(dir_ / (folder + "/" + name)));
    return data;
  }
  // Runs ImageMagick's convert in the test's folder.
  bool Convert(const std::string& args) {
    return std::system(("cd '" + dir_.path() + "' && convert " + args + " 2>/dev/null").c_str()) ==
           0;
  }
  // The RGBA pixels ImageMagick reads from an image, fully transparent
  // pixels as 0 0 0 0.
  std::string ConvertedPixels(const std::string& file) {
    if (!Convert("'" + file + "' -depth 8 rgba:pixels.rgba")) return "";
    std::string pixels = ReadFile(dir_ / "pixels.rgba");
    for (size_t i = 0; i + 3 < pixels.size(); i += 4)
      if (pixels[i + 3] == 0) pixels.replace(i, 4, std::string(4, '\0'));
    return pixels;
  }
  TempDir dir_;
  std::string original_;
};

}  // namespace

TEST_F(QrveditUpdateTest, NothingChangedWritesNothing) {
  Expect("qrvedit", {"game.qrv", "-u", "parts"}, 0, "",
         "Nothing changed in game.qrv; nothing written.\n");
  EXPECT_TRUE(ReadFile(dir_ / "game.qrv") == original_);
  // With -o, the archive's bytes as they are (the trailer and layout kept).
  const std::string report =
      "Left ZGI $12340001: parts/game001-0001.png is unchanged\n"
      "Left ZGI $12340002: parts/game002-0002.png is unchanged\n"
      "Left ZGI $40000003: parts/game003-0003.png is unchanged\n"
      "Left ZGI $00000004: parts/game004-0004.png is unchanged\n"
      "Left TXT $00000005: parts/game005-0005.txt is unchanged\n"
      "Left TXT $00010005: parts/game006-0005.txt is unchanged\n"
      "Left ZGI $00000007: parts/game007-0007.png is unchanged\n"
      "Wrote copy.qrv: 7 resources, " +
      std::to_string(original_.size()) + " bytes\n";
  Expect("qrvedit", {"-v", "game.qrv", "-u", "parts/game.manifest.json", "-o", "copy.qrv"}, 0, "",
         report.c_str());
  EXPECT_TRUE(ReadFile(dir_ / "copy.qrv") == original_);
  // A replace by the bytes a resource holds changes nothing either.
  Expect("qrvedit", {"game.qrv", "-r", "TXT", "5", "parts/game005-0005.txt"}, 0, "",
         "Nothing changed in game.qrv; nothing written.\n");
  EXPECT_TRUE(ReadFile(dir_ / "game.qrv") == original_);
}

TEST_F(QrveditUpdateTest, ChangedFilesReplaceTheirResources) {
  if (!Have("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::vector<std::string> before = Resources("game.qrv", "before");
  // An editor's work: a pixel drawn in three pictures (one saved indexed,
  // one as RGBA, one without its offset), one picture saved again as it
  // was, new notes, and a picture the mod does not ship. Other files lie in
  // the folder too.
  ASSERT_TRUE(Convert("parts/game001-0001.png -fill '#0000FF' -draw 'point 0,0' +repage "
                      "PNG32:parts/game001-0001.png"));
  ASSERT_TRUE(Convert("parts/game002-0002.png -fill '#0000FF' -draw 'point 1,0' "
                      "PNG8:parts/game002-0002.png"));
  ASSERT_TRUE(Convert("parts/game003-0003.png -fill '#FF0000' -draw 'point 3,1' "
                      "PNG32:parts/game003-0003.png"));
  const std::string saved = ReadFile(dir_ / "parts/game004-0004.png");
  ASSERT_TRUE(Convert("parts/game004-0004.png PNG32:parts/game004-0004.png"));
  ASSERT_FALSE(ReadFile(dir_ / "parts/game004-0004.png") == saved);
  WriteFile(dir_ / "parts/game005-0005.txt", "new notes, longer\n");
  ASSERT_EQ(std::remove((dir_ / "parts/game007-0007.png").c_str()), 0);
  WriteFile(dir_ / "parts/readme.txt", "not from the archive\n");

  const ToolResult r = Run("qrvedit", {"-v", "game.qrv", "-u", "parts"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> after = Resources("game.qrv", "after");
  const std::string wrote = "Wrote game.qrv: 7 resources, " +
                            std::to_string(ReadFile(dir_ / "game.qrv").size()) + " bytes\n";
  const std::string bytes[] = {std::to_string(after[0].size()), std::to_string(after[1].size()),
                               std::to_string(after[2].size())};
  EXPECT_EQ(r.out,
            "Replaced ZGI $12340001 with parts/game001-0001.png (" + bytes[0] + " bytes)\n"
            "Replaced ZGI $12340002 with parts/game002-0002.png (" + bytes[1] + " bytes)\n"
            "Replaced ZGI $40000003 with parts/game003-0003.png (" + bytes[2] + " bytes)\n"
            "Left ZGI $00000004: parts/game004-0004.png is unchanged\n"
            "Replaced TXT $00000005 with parts/game005-0005.txt (18 bytes)\n"
            "Left TXT $00010005: parts/game006-0005.txt is unchanged\n"
            "Left ZGI $00000007: parts/game007-0007.png is not in the folder\n"
            "Ignored parts/readme.txt: the manifest does not list it\n" + wrote);

  // Exactly the four changed resources differ; every other byte is kept.
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k)
    EXPECT_EQ(after[k] == before[k], k == 3 || k == 5 || k == 6) << "resource " << k + 1;
  EXPECT_EQ(after[4], "new notes, longer\n");
  const std::string archive = ReadFile(dir_ / "game.qrv");
  EXPECT_EQ(archive.substr(0, 144), original_.substr(0, 144).replace(138, 6, archive.substr(138, 6)));
  EXPECT_EQ(archive.substr(archive.size() - 7), "TRAILER");

  // The pictures show the edited pixels; the offset comes from the picture
  // replaced when the file lost it; the replaced palette comes first.
  const char* edited[] = {"parts/game001-0001.png", "parts/game002-0002.png",
                          "parts/game003-0003.png"};
  const int offsets[] = {7, 0, 0};
  for (int k = 0; k < 3; ++k) {
    const Shown now = Show(after[k]);
    const Shown was = Show(before[k]);
    ASSERT_TRUE(now.decoded && was.decoded);
    EXPECT_EQ(Hex(now.pixels), Hex(ConvertedPixels(edited[k]))) << edited[k];
    EXPECT_EQ(now.offsetX, offsets[k]) << edited[k];
    EXPECT_EQ(Hex(now.palette.substr(0, was.palette.size())), Hex(was.palette)) << edited[k];
  }
}

TEST_F(QrveditUpdateTest, RefusalsWriteNothing) {
  WriteFile(dir_ / "parts/game005-0005.txt", "new notes\n");
  const std::string manifest = ReadFile(dir_ / "parts/game.manifest.json");
  const auto variant = [&](const std::string& from, const std::string& to) {
    std::string text = manifest;
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string name;
    std::string manifestText;  // written as other/game.manifest.json; empty: none
    std::vector<std::string> args;
    int status;
    std::string errEnd;
  };
  const std::string dotdot = variant("\"game005-0005.txt\"", "\"../game.qrv\"");
  const Case cases[] = {
      {"no manifest", "", {"game.qrv", "-u", "other"}, 3,
       "Folder other holds no manifest (*.manifest.json)\n"},
      {"not JSON", "{\"format\": 1,", {"game.qrv", "-u", "other"}, 3, ""},
      {"not JSON, named", "{\"format\": 1,", {"game.qrv", "-u", "other/game.manifest.json"}, 3,
       ""},
      {"a file that leaves the folder", dotdot, {"game.qrv", "-u", "other"}, 3, ""},
      {"a digest of the wrong form", variant("\"digest\": \"", "\"digest\": \"0"),
       {"game.qrv", "-u", "other"}, 3, ""},
  };
  for (const Case& c : cases) {
    const std::string other = dir_ / "other";
    MakeDirectory(other);
    for (const std::string& name : ListDir(other)) std::remove((other + "/" + name).c_str());
    if (!c.manifestText.empty()) WriteFile(other + "/game.manifest.json", c.manifestText);
    const ToolResult r = Run("qrvedit", c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // One line, naming what is wrong.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << c.name << ": " << r.err;
    if (!c.errEnd.empty()) {
      ASSERT_GE(r.err.size(), c.errEnd.size()) << c.name;
      EXPECT_EQ(r.err.substr(r.err.size() - c.errEnd.size()), c.errEnd) << c.name;
    } else {
      EXPECT_NE(r.err.find("other/game.manifest.json"), std::string::npos) << c.name << r.err;
    }
    EXPECT_TRUE(ReadFile(dir_ / "game.qrv") == original_) << c.name;
  }

  // A picture that does not decode.
  const std::string png = ReadFile(dir_ / "parts/game002-0002.png");
  WriteFile(dir_ / "parts/game002-0002.png", "\x89PNG\r\n\x1a\n" + std::string("broken"));
  ToolResult r = Run("qrvedit", {"game.qrv", "-u", "parts"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("parts/game002-0002.png"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(dir_ / "game.qrv") == original_);
  WriteFile(dir_ / "parts/game002-0002.png", png);

  // Two manifests in one folder: the one made from an archive of this name
  // is used; for an archive of neither name, none is.
  WriteFile(dir_ / "mod.qrv", original_);
  Expect("qrvunpack", {"-m", "-d", "parts", "mod.qrv"}, 0);
  Expect("qrvedit", {"game.qrv", "-u", "parts", "-o", "out.qrv"}, 0);
  EXPECT_EQ(ReadFile(dir_ / "out.qrv").find("new notes\n") != std::string::npos, true);
  WriteFile(dir_ / "third.qrv", original_);
  Expect("qrvedit", {"third.qrv", "-u", "parts"}, 3,
         "Folder parts holds 2 manifests and none was made from third.qrv; name the manifest "
         "to use.\n");

  // A manifest of another version of the archive: the notes changed since.
  Expect("qrvedit", {"game.qrv", "-r", "TXT", "5", "parts/game006-0005.txt"}, 0);
  const std::string edited = ReadFile(dir_ / "game.qrv");
  Expect("qrvedit", {"game.qrv", "-u", "parts"}, 2,
         "TXT $00000005 of game.qrv is not the one the manifest was made from\n");
  EXPECT_TRUE(ReadFile(dir_ / "game.qrv") == edited);
}

// A manifest made on another system names a file of the type *** as that
// system wrote it; on Windows, where a name cannot hold '*', the file is
// found under the %2A spelling its extraction gave it.
TEST(QrveditUpdateNames, StarsInEitherSpelling) {
  TempDir dir;
  WriteFile(dir / "odd.qrv", BuildArchive({{"***", 1, "uncertain"}, {"TXT", 2, "notes"}}));
  RunOptions options;
  options.cwd = dir.path();
  ASSERT_EQ(RunTool("qrvunpack", {"-m", "-d", "parts", "odd.qrv"}, options).status, 0);
  std::string manifest = ReadFile(dir / "parts/odd.manifest.json");
  for (size_t at; (at = manifest.find("%2A")) != std::string::npos;) manifest.replace(at, 3, "*");
  WriteFile(dir / "parts/odd.manifest.json", manifest);
  std::vector<std::string> names = ListDir(dir / "parts");
  ASSERT_EQ(names.size(), 3u);
  WriteFile(dir / ("parts/" + names[1]), "certain now");
  const ToolResult r = RunTool("qrvedit", {"-v", "odd.qrv", "-u", "parts"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "Replaced *** $00000001 with parts/" + names[1] + " (11 bytes)");
}
