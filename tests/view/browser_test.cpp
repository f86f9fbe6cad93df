// qrvview's page in a real browser: headless Chromium loads it from file://
// (name resolution disabled, so nothing could load from the network even
// past the page's content policy), runs its script with virtual time until
// the page is idle, and hands back the DOM and the console. Skipped when no
// Chromium is installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "run_tool.h"
#include "view.h"
#include "zgi_builder.h"

namespace {

std::string FindChromium() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/chromium";
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct PageLoad {
  std::string dom;
  std::vector<std::string> console;  // the page's console messages
};

class BrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    chromium_ = FindChromium();
    if (chromium_.empty()) GTEST_SKIP() << "chromium is not installed: the browser tests are skipped";
    if (RunsUnderEmulator()) GTEST_SKIP() << "cross build: the browser tests run on the host build";
  }
  std::vector<std::string> BrowserArgs() {
    profiles_.emplace_back(new TempDir);
    return {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--host-resolver-rules=MAP * ~NOTFOUND", "--user-data-dir=" + profiles_.back()->path(),
            "--virtual-time-budget=10000"};
  }
  PageLoad Load(const std::string& page, const std::string& fragment = "") {
    std::vector<std::string> args = BrowserArgs();
    args.insert(args.end(), {"--enable-logging=stderr", "--v=0", "--dump-dom",
                             "file://" + page + (fragment.empty() ? "" : "#" + fragment)});
    ToolResult r = RunCommand(chromium_, args);
    EXPECT_EQ(r.status, 0) << r.err;
    PageLoad load{r.out, {}};
    std::stringstream lines(r.err);
    std::string line;
    while (std::getline(lines, line))
      if (line.find(":CONSOLE") != std::string::npos) load.console.push_back(line);
    return load;
  }
  void Screenshot(const std::string& page, const std::string& png, bool dark) {
    std::vector<std::string> args = BrowserArgs();
    if (dark) args.push_back("--force-dark-mode");
    args.insert(args.end(), {"--window-size=1280,900", "--hide-scrollbars", "--screenshot=" + png,
                             "file://" + page + "#open=1"});
    ToolResult r = RunCommand(chromium_, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(png).substr(0, 8), "\x89PNG\r\n\x1A\n");
  }
  ToolResult View(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool("qrvview", args, options);
  }
  // The values of every `attribute="..."` in the DOM, in order.
  static std::vector<std::string> Attributes(const std::string& dom, const std::string& attribute) {
    std::vector<std::string> values;
    const std::string key = " " + attribute + "=\"";
    for (size_t at = dom.find(key); at != std::string::npos; at = dom.find(key, at + 1)) {
      const size_t start = at + key.size();
      values.push_back(dom.substr(start, dom.find('"', start) - start));
    }
    return values;
  }
  std::string chromium_;
  std::vector<std::unique_ptr<TempDir>> profiles_;
  TempDir dir_;
};

// Width x height from a sample image's Netpbm header (PAM or binary PPM).
std::string NetpbmSize(const std::string& file) {
  std::istringstream in(file);
  std::string word, width, height;
  in >> word;
  if (word == "P6") {
    while (in >> word && word[0] == '#') std::getline(in, word);  // comment lines
    width = word;
    in >> height;
  } else {
    while (in >> word && word != "ENDHDR") {
      if (word == "WIDTH") in >> width;
      if (word == "HEIGHT") in >> height;
    }
  }
  return width + "x" + height;
}

std::string Unspaced(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

}  // namespace

TEST_F(BrowserTest, TheSamplePageShowsEveryResource) {
  // The archive `make demo` builds: the sample images encoded, a sound and
  // a note; the bundled sample archive, the same resources in another
  // order; and an archive whose one picture does not decode.
  const std::string samples = std::string(QRV_SOURCE_DIR) + "/samples/";
  MakeDirectory(dir_ / "zgi");
  std::vector<std::string> images, sizes;
  for (const char* name : {"glass.pam", "plasma.pam", "ramp.pam", "stripes.ppm", "sunset.pam",
                           "tiles.pam"}) {
    images.push_back(samples + name);
    sizes.push_back(NetpbmSize(ReadFile(samples + name)));
  }
  std::vector<std::string> encode = {"-d", dir_ / "zgi"};
  encode.insert(encode.end(), images.begin(), images.end());
  ASSERT_EQ(RunTool("zgienc", encode).status, 0);
  std::vector<std::string> pack = {dir_ / "demo.qrv"};
  for (const std::string& name : ListDir(dir_ / "zgi")) pack.push_back(dir_ / ("zgi/" + name));
  pack.push_back(samples + "tone.aif");
  pack.push_back(samples + "notes.txt");
  ASSERT_EQ(RunTool("qrvpack", pack).status, 0);
  WriteFile(dir_ / "sample.qrv", ReadFile(samples + "sample.qrv"));
  // A ZGI header that claims one image and holds nothing else.
  WriteFile(dir_ / "broken.qrv",
            BuildArchive({{"ZGI", 1, std::string("\xa5\x7e\x70\x01") + std::string(28, '\0')}}));
  ASSERT_EQ(View({"demo.qrv", "sample.qrv", "broken.qrv"}).status, 0);
  const std::string page = dir_ / "demo.html";

  PageLoad load = Load(page);
  EXPECT_EQ(load.console, std::vector<std::string>{});
  EXPECT_NE(load.dom.find("<html lang=\"en\" data-qrvview=\"ready\">"), std::string::npos);
  EXPECT_EQ(Attributes(load.dom, "data-shown"), (std::vector<std::string>{"8", "8", "1"}));
  EXPECT_EQ(Attributes(load.dom, "data-index").size(), 17u);
  EXPECT_EQ(load.dom.find("<img"), std::string::npos);  // nothing decoded before a row opens

  load = Load(page, "open-all");
  EXPECT_EQ(load.console, std::vector<std::string>{});
  // Every image of both archives decoded at its own size; the sound is
  // playable.
  std::vector<std::string> natural = Attributes(load.dom, "data-natural");
  std::sort(natural.begin(), natural.end());
  const std::vector<std::string> once = sizes;
  sizes.insert(sizes.end(), once.begin(), once.end());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(natural, sizes);
  EXPECT_NE(load.dom.find("<audio controls=\"\" src=\"data:audio/wav;base64,UklGR"),
            std::string::npos);
  EXPECT_NE(load.dom.find("<p class=\"note\">The image does not decode: "), std::string::npos);
  EXPECT_NE(load.dom.find("download=\"sample003-4652.txt\""), std::string::npos);

  // Screenshots for a person to look at.
  Screenshot(page, std::string(QRV_BUILD_DIR) + "/qrvview-sample-light.png", false);
  Screenshot(page, std::string(QRV_BUILD_DIR) + "/qrvview-sample-dark.png", true);
}

TEST_F(BrowserTest, PixelsFilterSortSavingAndEscaping) {
  const std::string hostile =
      "<script>document.documentElement.setAttribute('data-injected','1')</script>"
      "</textarea></pre><img src=x onerror=\"document.documentElement.setAttribute("
      "'data-injected','2')\">";
  WriteFile(dir_ / "it's \"q\".qrv",
            BuildArchive({{"ZGI", 5, BuildZGI(ZGIWorkedExample())},
                          {"<s>", 1, "<s>struck</s>"},
                          {"TXT", 2, hostile},
                          {"TXT", 3, "hello"}}));
  ASSERT_EQ(View({"-o", "p.html", "it's \"q\".qrv"}).status, 0);
  const std::string page = dir_ / "p.html";

  PageLoad load = Load(page, "open-all");
  EXPECT_EQ(load.console, std::vector<std::string>{});
  // The image read back through a canvas: the decoded pixels exactly.
  EXPECT_EQ(Attributes(load.dom, "data-natural"), std::vector<std::string>{"4x2"});
  EXPECT_EQ(Attributes(load.dom, "data-rgba"),
            std::vector<std::string>{Unspaced(Hex(ZGIWorkedExamplePixels()))});
  // Nothing from the archive ran or became an element.
  EXPECT_EQ(load.dom.find("data-injected=\""), std::string::npos);
  EXPECT_EQ(load.dom.find("<s>"), std::string::npos);
  EXPECT_EQ(load.dom.find("<textarea"), std::string::npos);
  EXPECT_EQ(Attributes(load.dom, "src").size(), 1u) << "the preview image and nothing else";
  EXPECT_NE(load.dom.find("<pre class=\"text\">&lt;script&gt;document"), std::string::npos);
  EXPECT_NE(load.dom.find("<td class=\"text\">&lt;s&gt;</td>"), std::string::npos);
  // The saving link holds the resource's bytes under qrvunpack's name.
  EXPECT_NE(load.dom.find("<a class=\"save\" href=\"data:application/octet-stream;base64,aGVsbG8=\" "
                          "download=\"it's &quot;q&quot;004-0003.txt\">"),
            std::string::npos);

  // The filter matches types and IDs; sorting orders the rows.
  EXPECT_EQ(Attributes(Load(page, "filter=txt").dom, "data-index"),
            (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(Attributes(Load(page, "filter=0005").dom, "data-index"), std::vector<std::string>{"1"});
  EXPECT_EQ(Attributes(Load(page, "sort=length").dom, "data-index"),
            (std::vector<std::string>{"4", "2", "1", "3"}));
  EXPECT_EQ(Attributes(Load(page, "sort=type").dom, "data-index"),
            (std::vector<std::string>{"2", "3", "4", "1"}));
}

// The policy lets the page's own script run and nothing else inline: a
// script element added to the page is refused.
TEST_F(BrowserTest, OnlyThePagesOwnScriptRuns) {
  WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "text"}}));
  ASSERT_EQ(View({"-o", "p.html", "a.qrv"}).status, 0);
  std::string page = ReadFile(dir_ / "p.html");
  page.insert(page.rfind("</body>"),
              "<script>document.documentElement.setAttribute('data-injected','1')</script>\n");
  WriteFile(dir_ / "p.html", page);
  PageLoad load = Load(dir_ / "p.html", "open-all");
  EXPECT_NE(load.dom.find("<html lang=\"en\" data-qrvview=\"ready\">"), std::string::npos);
  EXPECT_EQ(load.dom.find("data-injected=\""), std::string::npos);
  ASSERT_EQ(load.console.size(), 1u);
  EXPECT_NE(load.console[0].find("Content Security Policy"), std::string::npos) << load.console[0];
}

// Records that share bytes, shown with -overlap: each saving link holds its
// own entry's bytes from the one copy in the page, and entries at one place
// show one preview.
TEST_F(BrowserTest, SharedBytesSaveAsEachEntrysOwn) {
  std::string archive =
      BuildArchive({{"TXT", 1, "shared bytes"}, {"TXT", 2, "other"}, {"TXT", 3, "third"}});
  archive.replace(EntryPosition(2) + 8, 4, archive.substr(EntryPosition(1) + 8, 4));
  archive.replace(EntryPosition(3) + 8, 4, archive.substr(EntryPosition(1) + 8, 4));
  archive.replace(EntryPosition(3) + 20, 4, archive.substr(EntryPosition(1) + 20, 4));
  WriteFile(dir_ / "o.qrv", archive);
  ToolResult view = View({"-o", "p.html", "-overlap", "o.qrv"});
  ASSERT_EQ(view.status, 0);
  EXPECT_EQ(view.err, PlatformLine() + kNoStudioModuleLine + "\n");
  PageLoad load = Load(dir_ / "p.html", "open-all");
  EXPECT_EQ(load.console, std::vector<std::string>{});
  EXPECT_EQ(Attributes(load.dom, "href"),
            (std::vector<std::string>{"data:application/octet-stream;base64,c2hhcmVkIGJ5dGVz",
                                      "data:application/octet-stream;base64,c2hhcmU=",
                                      "data:application/octet-stream;base64,c2hhcmVkIGJ5dGVz"}));
  EXPECT_NE(load.dom.find("<pre class=\"text\">share</pre>"), std::string::npos);
  size_t shown = 0;
  for (size_t at = load.dom.find("<pre class=\"text\">shared bytes</pre>"); at != std::string::npos;
       at = load.dom.find("<pre class=\"text\">shared bytes</pre>", at + 1))
    ++shown;
  EXPECT_EQ(shown, 2u);
}
