// qrvview end to end: exact stdout, stderr and exit status, where the page
// goes, archives that cannot be read, and the page's contents: one data
// block per archive, escaped so that nothing from an archive becomes markup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "archive_builder.h"
#include "devices.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

// What qrvview says where it finds no studio module, as in these tests
// (QRV_STUDIO_DIR is empty).
const std::string kViewOnly =
    "No studio module (qrv-studio.wasm) beside qrvview or in its data directory: the page shows "
    "the archives but cannot change them.\n";

class QrvviewTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir_ / "d");
    WriteFile(dir_ / "d/a.qrv", BuildArchive({{"ZGI", 5, BuildZGI(ZGIWorkedExample())},
                                              {"SND", 6, Bytes({0, 1, 2, 0xFF})},
                                              {"TXT", 7, "hello", 2}}));
  }
  ToolResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool("qrvview", args, options);
  }
  // Occurrences of `what` in `text`.
  static size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QrvviewTest, UsageAndMissingValue) {
  const std::string usage =
      "qrvview -- writes a web page that shows the contents of QRV files.\n" + VersionLine() +
      "\n"
      "\n"
      "Usage:     qrvview [options] filenames\n"
      "           qrvview -o PAGE     (the empty studio)\n"
      "\n"
      "Options:   -o PAGE    write the page to PAGE (default: the first file's\n"
      "                      name with .html in place of its extension)\n"
      "           -!         overwrite an existing page\n"
      "           -maxpixels N\n"
      "                      preview pictures of at most N pixels (default\n"
      "                      33554432) in the files after it\n"
      "           -overlap   show the files after it even if records overlap\n"
      "\n";
  for (const auto& args : {std::vector<std::string>{}, {"-!"}}) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, PlatformLine());
  }
  // -o alone asks for the empty studio, which needs the module.
  ToolResult studio = Run({"-o", "p.html"});
  EXPECT_EQ(studio.status, 10);
  EXPECT_EQ(studio.out, "");
  EXPECT_EQ(studio.err, PlatformLine() + kViewOnly + "The empty studio cannot be written without it.\n");
  EXPECT_FALSE(FileExists(dir_ / "p.html"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"d/a.qrv", "-o"}, "Option -o needs a file name.\n"},
      {{"-maxpixels"}, "No pixel count specified for -maxpixels option.\n"},
      {{"-maxpixels", "0", "d/a.qrv"}, "Invalid pixel count for -maxpixels option: 0\n"},
      {{"-maxpixels", "12x", "d/a.qrv"}, "Invalid pixel count for -maxpixels option: 12x\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_EQ(ListDir(dir_ / "d"), std::vector<std::string>{"a.qrv"});
  }
  // A usage text that cannot be written is a failed report.
  RunOptions full;
  full.stdoutPath = kFullDevice;
  ToolResult r = RunTool("qrvview", {"--help"}, full);
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing standard output.\n");
}

TEST_F(QrvviewTest, PageBesideTheFirstArchiveReplacedOnlyWithOverwrite) {
  ToolResult r = Run({"d/a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly);
  const std::string page = ReadFile(dir_ / "d/a.html");
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);

  WriteFile(dir_ / "d/a.html", "mine");
  r = Run({"d/a.qrv"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "Output file d/a.html already exists!\n");
  EXPECT_EQ(ReadFile(dir_ / "d/a.html"), "mine");
  r = Run({"-!", "d/a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly);
  EXPECT_TRUE(ReadFile(dir_ / "d/a.html") == page);

  // -o names the page; a name without an extension, or with a dot only in
  // its directory, gets ".html" added.
  WriteFile(dir_ / "d.x", "");
  rename((dir_ / "d/a.qrv").c_str(), (dir_ / "noext").c_str());
  MakeDirectory(dir_ / "e.dir");
  WriteFile(dir_ / "e.dir/arch", BuildArchive({}));
  r = Run({"noext", "e.dir/arch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(dir_ / "noext.html"));
  r = Run({"e.dir/arch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(FileExists(dir_ / "e.dir/arch.html"));
  r = Run({"-o", "x.html", "noext", "e.dir/arch"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ReadFile(dir_ / "x.html") == ReadFile(dir_ / "noext.html"));

  r = Run({"-o", "missing/p.html", "noext"});
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, PlatformLine() + "Error opening output file missing/p.html\n");
}

TEST_F(QrvviewTest, ArchivesThatCannotBeReadGetALineAndANotice) {
  WriteFile(dir_ / "short.qrv", "QRV?");
  ToolResult r = Run({"-o", "p.html", "missing.qrv", "d", "d/a.qrv", "short.qrv"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out, "");
  const std::string page = ReadFile(dir_ / "p.html");
  // The table reader's own message for the short file (as qrvdir shows it),
  // after the file's name.
  ToolResult listing = RunTool("qrvdir", {dir_ / "short.qrv"});
  std::string shortMessage = listing.err.substr(PlatformLine().size());
  shortMessage.pop_back();
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly +
                       "Could not open input file missing.qrv\n"
                       "Input file d is a directory.\n" +
                       "short.qrv: " + shortMessage + "\n");
  EXPECT_NE(page.find("<h2>missing.qrv</h2>\n<p class=\"notice\">This archive cannot be read: "
                      "Could not open input file missing.qrv</p>"),
            std::string::npos);
  EXPECT_NE(page.find("<h2>d</h2>\n<p class=\"notice\">This archive cannot be read: Input file d "
                      "is a directory.</p>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "class=\"notice\">This archive cannot be read"), 3u);
  // One data block, for the one archive that could be read.
  EXPECT_EQ(Count(page, "<script type=\"application/json\" class=\"qrv-data\">"), 1u);
}

TEST_F(QrvviewTest, TheDataBlockCarriesEachEntry) {
  ToolResult r = Run({"d/a.qrv"});
  ASSERT_EQ(r.status, 0);
  const std::string page = ReadFile(dir_ / "d/a.html");
  // Inline style and script only by their hashes (checked against the page
  // in the view tests and in a browser).
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'sha256-"),
            std::string::npos);
  EXPECT_NE(page.find("'; script-src 'sha256-"), std::string::npos);
  EXPECT_NE(page.find("'; img-src data:; media-src data:\">"), std::string::npos);
  EXPECT_EQ(Count(page, "unsafe"), 0u);
  const std::string size = std::to_string(ReadFile(dir_ / "d/a.qrv").size());
  EXPECT_NE(page.find("<h2>d/a.qrv</h2>\n<p class=\"summary\">3 resources, " + size + " bytes</p>"),
            std::string::npos);
  // The TXT record's flags are 2 (its entry's ID is 7 + 2); the other
  // resource gets a hex view; the image its header values and PNG.
  EXPECT_NE(page.find("\n{\"i\":3,\"t\":\"TXT\",\"id\":\"$00000009\",\"idn\":9,\"o\":"),
            std::string::npos);
  // Each entry says where its bytes start in the file; the bytes follow
  // the entries, once, as spans of the file.
  const std::vector<FixtureResource> resources = {{"ZGI", 5, BuildZGI(ZGIWorkedExample())},
                                                  {"SND", 6, Bytes({0, 1, 2, 0xFF})},
                                                  {"TXT", 7, "hello", 2}};
  const std::string snd = std::to_string(RecordPosition(resources, 2) + 28);
  const std::string txt = std::to_string(RecordPosition(resources, 3) + 28);
  EXPECT_NE(page.find(",\"n\":5,\"name\":\"a003-0009.txt\",\"f\":2,\"k\":\"text\",\"tx\":5,"
                      "\"at\":" + txt + ",\"save\":5}\n],\"spans\":["),
            std::string::npos);
  EXPECT_NE(page.find("\"t\":\"SND\",\"id\":\"$00000006\",\"idn\":6,\"o\":"), std::string::npos);
  EXPECT_NE(page.find(",\"n\":4,\"name\":\"a002-0006.snd\",\"f\":0,\"k\":\"hex\",\"hex\":"
                      "\"00000000  00 01 02 ff                                       "
                      "|....|\\u000A\",\"at\":" + snd + ",\"save\":4}"),
            std::string::npos);
  EXPECT_NE(page.find(",\n{\"at\":" + snd + ",\"n\":4,\"b64\":\"AAEC/w==\"},\n{\"at\":" + txt +
                      ",\"n\":5,\"b64\":\"aGVsbG8=\"}\n]}</script>"),
            std::string::npos);
  EXPECT_NE(page.find("\"name\":\"a001-0005.zgi\",\"f\":0,\"k\":\"zgi\",\"hdr\":[[\"Signature\","
                      "\"$A57E7001\"],[\"Images\",\"1\"]"),
            std::string::npos);
  EXPECT_NE(page.find("[\"Width\",\"4\"],[\"Height\",\"2\"]"), std::string::npos);
  EXPECT_NE(page.find("\"pal\":[\"#ff0000ff\",\"#0000ffff\"],\"w\":4,\"h\":2,"
                      "\"png\":\"iVBORw0KGgo"),
            std::string::npos)
      << page.substr(page.find("\"pal\""), 120);
}

TEST_F(QrvviewTest, NothingFromAHostileArchiveBecomesMarkup) {
  QRV_POSIX_ONLY("file names that Windows forbids");
  const std::string hostileText =
      "<script>document.documentElement.setAttribute('data-injected','1')</script>"
      "</textarea></pre><img src=x onerror=\"alert(1)\">";
  WriteFile(dir_ / "it's \"q\".qrv",
            BuildArchive({{"<s>", 1, "x"}, {"TXT", 2, hostileText}, {"TXT", 3, "</script>"}}));
  ToolResult r = Run({"-o", "p.html", "it's \"q\".qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly);
  const std::string page = ReadFile(dir_ / "p.html");
  // The page's own two script elements, and nothing else that opens or
  // closes one; no element from the archive.
  EXPECT_EQ(Count(page, "<script"), 2u);
  EXPECT_EQ(Count(page, "</script"), 2u);
  EXPECT_EQ(Count(page, "<s>"), 0u);
  EXPECT_EQ(Count(page, "<img"), 0u);
  EXPECT_EQ(Count(page, "</textarea"), 0u);
  EXPECT_EQ(Count(page, "it's"), 0u);
  EXPECT_NE(page.find("<h2>it&#39;s &quot;q&quot;.qrv</h2>"), std::string::npos);
  EXPECT_NE(page.find("<title>it&#39;s &quot;q&quot;.qrv"), std::string::npos);
  EXPECT_NE(page.find("\"t\":\"\\u003Cs\\u003E\""), std::string::npos);
  // The saving names as qrvunpack makes them, the quotes escaped.
  EXPECT_NE(page.find("\"name\":\"it\\u0027s \\u0022q\\u0022001-0001.%3Cs%3E\""),
            std::string::npos)
      << page.substr(page.find("\"name\""), 80);
}

TEST_F(QrvviewTest, NoSavingLinksWhenTheResourcesHoldTooMuch) {
  const std::string big(32u * 1024 * 1024, 'b');
  WriteFile(dir_ / "big.qrv", BuildArchive({{"DAT", 1, big}}));
  WriteFile(dir_ / "under.qrv", BuildArchive({{"DAT", 1, big.substr(1)}}));
  ToolResult r = Run({"-o", "p.html", "big.qrv", "under.qrv"});
  EXPECT_EQ(r.status, 0);
  const std::string page = ReadFile(dir_ / "p.html");
  EXPECT_EQ(Count(page, "too many to carry in the page"), 1u);
  EXPECT_NE(page.find("The resources hold 33554432 bytes, too many to carry in the page: no "
                      "saving links. qrvunpack extracts them."),
            std::string::npos);
  EXPECT_EQ(Count(page, "\"save\":"), 1u);
  // Text is previewed up to a limit, cut at a character's start.
  EXPECT_EQ(Count(page, "\"note\":\"The first 262144 bytes of 33554432.\""), 1u);
  EXPECT_EQ(Count(page, "\"note\":\"The first 262144 bytes of 33554431.\""), 1u);
}

TEST_F(QrvviewTest, ARecordThatCannotBeReadGetsANoteInItsRow) {
  const std::vector<FixtureResource> resources = {{"TXT", 1, "first"}, {"TXT", 2, "second"}};
  std::string bytes = BuildArchive(resources);
  // Entry 2's length claims far more than the file holds.
  PatchLE32(bytes, EntryPosition(2) + 20, 0x7FFFFFF0);
  WriteFile(dir_ / "bad.qrv", bytes);
  ToolResult r = Run({"bad.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly);
  const std::string page = ReadFile(dir_ / "bad.html");
  const size_t note = page.find("\"f\":0,\"k\":\"none\",\"note\":\"The record cannot be read: ");
  EXPECT_NE(note, std::string::npos);
  EXPECT_EQ(page.find("\"i\":2,"), page.rfind("{", note) + 1);
  EXPECT_NE(page.find("\"b64\":\"Zmlyc3Q=\""), std::string::npos);
}

namespace {

// An archive of `count` entries whose tables all point at the record of the
// first: one resource read `count` times.
std::string SharedRecordArchive(int count, const std::string& data) {
  std::vector<FixtureResource> resources;
  for (int i = 1; i <= count; ++i) resources.push_back({"TXT", i, i == 1 ? data : "x"});
  std::string archive = BuildArchive(resources);
  const std::string first = archive.substr(EntryPosition(1) + 8, 4);
  const std::string length = archive.substr(EntryPosition(1) + 20, 4);
  for (int i = 2; i <= count; ++i) {
    archive.replace(EntryPosition(i) + 8, 4, first);
    archive.replace(EntryPosition(i) + 20, 4, length);
  }
  return archive;
}

// A picture of `width` x `height` pixels that stores no rows: 36 bytes.
std::string RowlessZGI(int16_t width, int16_t height) {
  ZGIFixture fixture;
  fixture.width = width;
  fixture.height = height;
  return BuildZGI(fixture);
}

}  // namespace

// Inputs that cannot be shown end the run with status 10, after the page is
// written; a failure of the page itself takes precedence.
TEST_F(QrvviewTest, InputsThatCannotBeShownEndWithStatus10) {
  std::string overlapping = BuildArchive({{"TXT", 1, "shared bytes"}, {"TXT", 2, "other"}});
  overlapping.replace(EntryPosition(2) + 8, 4, overlapping.substr(EntryPosition(1) + 8, 4));
  WriteFile(dir_ / "o.qrv", overlapping);
  const std::string refusal = "Records 1 and 2 of o.qrv overlap; not shown (-overlap allows it).";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-!", "-o", "p.html", "d/a.qrv", "missing.qrv"}, 10, "Could not open input file missing.qrv\n"},
      {{"-!", "-o", "p.html", "o.qrv", "d/a.qrv"}, 10, refusal + "\n"},
      {{"-!", "-o", "p.html", "-overlap", "o.qrv"}, 0, ""},
      {{"-!", "-o", "p.html", "d/a.qrv"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3]);
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + kViewOnly + c.err);
    EXPECT_EQ(ReadFile(dir_ / "p.html").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(Count(ReadFile(dir_ / "p.html"), "This archive cannot be read: " + refusal),
              c.err == refusal + "\n" ? 1u : 0u);
  }
}

// A page that cannot be written whole ends with its status, not 10.
TEST_F(QrvviewTest, AFailedPageTakesPrecedenceOverStatus10) {
  QRV_POSIX_ONLY("a file-size limit");
  RunOptions limited;
  limited.cwd = dir_.path();
  limited.fileSizeLimit = 4096;
  ToolResult r = RunTool("qrvview", {"-!", "-o", "p.html", "missing.qrv"}, limited);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly + "Could not open input file missing.qrv\n"
                                    "Error writing output file p.html\n");
}

// A FIFO named like an archive is refused at once instead of hanging the run.
TEST_F(QrvviewTest, AFifoIsRefusedWithoutWaiting) {
  QRV_POSIX_ONLY("FIFOs");
  ASSERT_EQ(mkfifo((dir_ / "x.qrv").c_str(), 0644), 0);
  ToolResult r = Run({"-o", "p.html", "x.qrv", "d/a.qrv"});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.err, PlatformLine() + kViewOnly + "Input file x.qrv is not a regular file.\n");
  EXPECT_NE(ReadFile(dir_ / "p.html").find("This archive cannot be read: Input file x.qrv is not a "
                                          "regular file."),
            std::string::npos);
}

// Previews of pictures past the pixel budget are skipped, the row saying
// why; -maxpixels sets the budget for the archives after it.
TEST_F(QrvviewTest, PicturesPastThePixelBudgetAreNotPreviewed) {
  WriteFile(dir_ / "b.qrv", BuildArchive({{"ZGI", 5, BuildZGI(ZGIWorkedExample())}}));
  WriteFile(dir_ / "huge.qrv", BuildArchive({{"ZGI", 1, RowlessZGI(32767, 32767)},
                                             {"ZGI", 2, RowlessZGI(32767, 32767)},
                                             {"ZGI", 3, RowlessZGI(32767, 32767)}}));
  const std::string smallNote =
      "\"note\":\"Not previewed: b001-0005.zgi is 4 x 2 pixels, past the budget of 7 pixels.\"";
  const std::string hugeNote =
      "\"note\":\"Not previewed: huge001-0001.zgi is 32767 x 32767 pixels, past the budget of "
      "33554432 pixels.\"";
  struct Case {
    std::vector<std::string> args;
    size_t previews;  // pictures previewed
    size_t smallNotes;
  } cases[] = {
      {{"-!", "-o", "p.html", "-maxpixels", "7", "b.qrv"}, 0, 1},
      {{"-!", "-o", "p.html", "-maxpixels", "8", "b.qrv"}, 1, 0},
      {{"-!", "-o", "p.html", "b.qrv", "-maxpixels", "7", "b.qrv"}, 1, 1},
      {{"-!", "-o", "p.html", "huge.qrv"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 4 ? c.args[4] : c.args.back());
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, PlatformLine() + kViewOnly);
    const std::string page = ReadFile(dir_ / "p.html");
    EXPECT_EQ(Count(page, "\"k\":\"zgi\""), c.previews);
    EXPECT_EQ(Count(page, smallNote), c.smallNotes);
    EXPECT_EQ(Count(page, hugeNote), c.args[3] == "huge.qrv" ? 1u : 0u);
    EXPECT_EQ(Count(page, "pixels, past the budget of 33554432 pixels.\""),
              c.args[3] == "huge.qrv" ? 3u : 0u);
  }
}

// With -overlap, records that share bytes share them in the page: one
// record read by 300 entries is carried once.
TEST_F(QrvviewTest, SharedBytesAreCarriedOnce) {
  std::string text;
  for (int line = 0; text.size() < 252 * 1024; ++line) text += "line " + std::to_string(line) + "\n";
  WriteFile(dir_ / "s.qrv", SharedRecordArchive(300, text));
  ToolResult r = Run({"-o", "p.html", "-overlap", "s.qrv"});
  EXPECT_EQ(r.status, 0);
  const std::string page = ReadFile(dir_ / "p.html");
  EXPECT_LT(page.size(), 400u * 1024);
  EXPECT_EQ(Count(page, "\"b64\":"), 1u);
  EXPECT_EQ(Count(page, "\"like\":1}"), 299u);
  const std::string at = std::to_string(RecordPosition({{"TXT", 1, text}}, 1) + 28 + 299 * 24);
  EXPECT_NE(page.find("\"k\":\"text\",\"tx\":" + std::to_string(text.size()) + ",\"at\":" + at +
                      ",\"save\":" + std::to_string(text.size()) + "}"),
            std::string::npos);
}

// A page name that is one of the archives, however it is reached, is refused
// before anything is written.
TEST_F(QrvviewTest, APageNameThatIsAnArchiveIsRefused) {
  const std::string archive = ReadFile(dir_ / "d/a.qrv");
  WriteFile(dir_ / "game.html", archive);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-!", "-o", "d/a.qrv", "d/a.qrv"}, "Output file d/a.qrv is the input file d/a.qrv\n"},
      {{"-!", "game.html"}, "Output file game.html is the input file game.html\n"},
      {{"-o", "d/../game.html", "d/a.qrv", "game.html"},
       "Output file d/../game.html is the input file game.html\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ToolResult r = Run(c.args);
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_TRUE(ReadFile(dir_ / "d/a.qrv") == archive);
    EXPECT_TRUE(ReadFile(dir_ / "game.html") == archive);
    EXPECT_EQ(ListDir(dir_ / "d"), std::vector<std::string>{"a.qrv"});
  }
#ifndef _WIN32
  // Through a symbolic link and a hard link.
  ASSERT_EQ(symlink("d/a.qrv", (dir_ / "soft.html").c_str()), 0);
  ASSERT_EQ(link((dir_ / "d/a.qrv").c_str(), (dir_ / "hard.html").c_str()), 0);
  for (const char* name : {"soft.html", "hard.html"}) {
    ToolResult r = Run({"-!", "-o", name, "d/a.qrv"});
    EXPECT_EQ(r.status, 6);
    EXPECT_EQ(r.err, PlatformLine() + "Output file " + name + " is the input file d/a.qrv\n");
    EXPECT_TRUE(ReadFile(dir_ / "d/a.qrv") == archive);
  }
#endif
}

namespace {

// QRV_STUDIO_DIR set for one test (the tests run with it empty).
class StudioDirectory {
 public:
  explicit StudioDirectory(const std::string& path) { Set(path.c_str()); }
  ~StudioDirectory() { Set(""); }

 private:
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s("QRV_STUDIO_DIR", value);
#else
    setenv("QRV_STUDIO_DIR", value, 1);
#endif
  }
};

}  // namespace

// Where QRV_STUDIO_DIR holds the module, the page is the studio and -o alone
// writes the empty one; a module that is not one, or whose loader could end
// its script element, is not used.
TEST_F(QrvviewTest, TheStudioWhereItsModuleIsFound) {
  MakeDirectory(dir_ / "m");
  const std::string wasm("\0asm\1\0\0\0", 8);
  WriteFile(dir_ / "m/qrv-studio.js", "var QRVStudio = function () {};\n");
  WriteFile(dir_ / "m/qrv-studio.wasm", wasm);
  StudioDirectory chosen(dir_ / "m");
  ToolResult r = Run({"-o", "s.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
  std::string page = ReadFile(dir_ / "s.html");
  EXPECT_NE(page.find("<title>QRV Studio \xE2\x80\x93 qrvview</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>QRV Studio</h1>"), std::string::npos);
  EXPECT_EQ(page.find("<section"), std::string::npos);
  EXPECT_EQ(Count(page, "id=\"qrv-module\">AGFzbQEAAAA=</script>"), 1u);

  r = Run({"-o", "p.html", "d/a.qrv", "-overlap", "d/a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  page = ReadFile(dir_ / "p.html");
  EXPECT_EQ(Count(page, "<script type=\"application/octet-stream\" class=\"qrv-archive\">"), 1u);
  EXPECT_EQ(Count(page, "<script type=\"application/octet-stream\" class=\"qrv-archive\" "
                        "data-overlap=\"1\">"),
            1u);

  const struct {
    const char* what;
    std::string loader;
    std::string module;
  } refused[] = {
      {"a loader that ends its element", "var s = '</SCRIPT>';\n", wasm},
      {"a loader that starts a comment", "var s = '<!--';\n", wasm},
      {"a loader with a NUL byte", std::string("var s = '\0';\n", 13), wasm},
      {"a module without the magic", "var QRVStudio;\n", std::string("\0asn\1\0\0\0", 8)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    WriteFile(dir_ / "m/qrv-studio.js", c.loader);
    WriteFile(dir_ / "m/qrv-studio.wasm", c.module);
    r = Run({"-!", "-o", "p.html", "d/a.qrv"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, PlatformLine() + kViewOnly);
    EXPECT_EQ(ReadFile(dir_ / "p.html").find("qrv-module\">"), std::string::npos);
  }
}
