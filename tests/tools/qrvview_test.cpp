// qrvview end to end: exact stdout, stderr and exit status, where the page
// goes, archives that cannot be read, and the page's contents: one data
// block per archive, escaped so that nothing from an archive becomes markup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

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
      "\n"
      "Options:   -o PAGE    write the page to PAGE (default: the first file's\n"
      "                      name with .html in place of its extension)\n"
      "           -!         overwrite an existing page\n"
      "\n";
  for (const auto& args : {std::vector<std::string>{}, {"-!"}, {"-o", "p.html"}}) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, PlatformLine());
  }
  ToolResult r = Run({"d/a.qrv", "-o"});
  EXPECT_EQ(r.status, 8);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine() + "Option -o needs a file name.\n");
  EXPECT_EQ(ListDir(dir_ / "d"), std::vector<std::string>{"a.qrv"});
}

TEST_F(QrvviewTest, PageBesideTheFirstArchiveReplacedOnlyWithOverwrite) {
  ToolResult r = Run({"d/a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, PlatformLine());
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
  EXPECT_EQ(r.err, PlatformLine());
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
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  const std::string page = ReadFile(dir_ / "p.html");
  // The table reader's own message for the short file (as qrvdir shows it),
  // after the file's name.
  ToolResult listing = RunTool("qrvdir", {dir_ / "short.qrv"});
  std::string shortMessage = listing.err.substr(PlatformLine().size());
  shortMessage.pop_back();
  EXPECT_EQ(r.err, PlatformLine() +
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
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src "
                      "data:; media-src data:\">"),
            std::string::npos);
  const std::string size = std::to_string(ReadFile(dir_ / "d/a.qrv").size());
  EXPECT_NE(page.find("<h2>d/a.qrv</h2>\n<p class=\"summary\">3 resources, " + size + " bytes</p>"),
            std::string::npos);
  // The TXT record's flags are 2 (its entry's ID is 7 + 2); the other
  // resource gets a hex view; the image its header values and PNG.
  EXPECT_NE(page.find("\n{\"i\":3,\"t\":\"TXT\",\"id\":\"$00000009\",\"idn\":9,\"o\":"),
            std::string::npos);
  EXPECT_NE(page.find(",\"n\":5,\"name\":\"a003-0009.txt\",\"f\":2,\"k\":\"text\",\"text\":"
                      "\"aGVsbG8=\",\"b64\":\"aGVsbG8=\"}\n]}</script>"),
            std::string::npos);
  EXPECT_NE(page.find("\"t\":\"SND\",\"id\":\"$00000006\",\"idn\":6,\"o\":"), std::string::npos);
  EXPECT_NE(page.find(",\"n\":4,\"name\":\"a002-0006.snd\",\"f\":0,\"k\":\"hex\",\"hex\":"
                      "\"00000000  00 01 02 ff                                       "
                      "|....|\\u000A\",\"b64\":\"AAEC/w==\"}"),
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
  EXPECT_EQ(r.err, PlatformLine());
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
  EXPECT_EQ(Count(page, "\"b64\":"), 1u);
  // Text is previewed up to a limit, cut at a character's start.
  EXPECT_EQ(Count(page, "\"note\":\"The first 262144 bytes of 33554432.\""), 1u);
  EXPECT_EQ(Count(page, "\"note\":\"The first 262144 bytes of 33554431.\""), 1u);
}

TEST_F(QrvviewTest, ARecordThatCannotBeReadGetsANoteInItsRow) {
  const std::vector<FixtureResource> resources = {{"TXT", 1, "first"}, {"TXT", 2, "second"}};
  std::string bytes = BuildArchive(resources);
  // Entry 1's length claims far more than the file holds.
  PatchLE32(bytes, EntryPosition(1) + 20, 0x7FFFFFF0);
  WriteFile(dir_ / "bad.qrv", bytes);
  ToolResult r = Run({"bad.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  const std::string page = ReadFile(dir_ / "bad.html");
  const size_t note = page.find("\"f\":0,\"k\":\"none\",\"note\":\"The record cannot be read: ");
  EXPECT_NE(note, std::string::npos);
  EXPECT_EQ(page.find("\"i\":1,"), page.rfind("{", note) + 1);
  EXPECT_NE(page.find("\"k\":\"text\",\"text\":\"c2Vjb25k\""), std::string::npos);
}
