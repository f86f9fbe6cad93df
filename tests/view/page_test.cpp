// The page writer in process: the digest behind the content policy, the
// style sheet and script carried byte for byte, the page's size limit and what it says it left out, and a record of which
// the page shows a few bytes being read for those bytes only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "address_space_cap.h"
#include "archive.h"
#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "view.h"
#include "zgi.h"

namespace {

std::string Unspaced(std::string text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// The page for `archives` (default switches) written with `limit`, the
// studio when a module is given.
std::string Page(const std::vector<std::string>& names, uint64_t limit, bool& inputFailed,
                 const std::string& path, const StudioModule* studio = nullptr) {
  QRVSetNativeByteOrder();
  std::vector<PageArchive> archives;
  for (const std::string& name : names) archives.push_back({name, ZGI_DEFAULT_MAX_PIXELS, false});
  FILE* out = std::fopen(path.c_str(), "wb");
  EXPECT_NE(out, nullptr);
  inputFailed = false;
  EXPECT_TRUE(WritePage(out, archives, limit, inputFailed, studio));
  std::fclose(out);
  return ReadFile(path);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The text between the last `open` and the `close` after it.
std::string LastElement(const std::string& page, const std::string& open, const std::string& close) {
  const size_t start = page.rfind(open) + open.size();
  return page.substr(start, page.find(close, start) - start);
}

}  // namespace

TEST(SHA256Test, KnownDigests) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // The padding's edges: the length still fits the last block, it does
      // not, and a whole block of message.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.size());
    EXPECT_EQ(Unspaced(Hex(SHA256(c.message))), c.digest);
  }
}

TEST(PageTest, ThePolicyAllowsThePagesOwnStyleAndScriptByTheirHashes) {
  TempDir dir;
  WriteFile(dir / "a.qrv", BuildArchive({{"TXT", 1, "text"}}));
  bool failed = false;
  const std::string page = Page({dir / "a.qrv"}, kMaxPageBytes, failed, dir / "p.html");
  EXPECT_FALSE(failed);
  const std::string style = LastElement(page, "<style>", "</style>");
  const std::string script = LastElement(page, "<script>", "</script>");
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'sha256-" + Base64(SHA256(style)) +
                      "'; script-src 'sha256-" + Base64(SHA256(script)) +
                      "'; img-src data:; media-src data:\">"),
            std::string::npos);
  // The elements hold page.css and page.js as they are, each after a line
  // break: the build step that carries them in the program changes no byte.
  const std::string sources = std::string(QRV_SOURCE_DIR) + "/tools/qrvview/";
  const std::string css = ReadFile(sources + "page.css");
  const std::string js = ReadFile(sources + "page.js");
  if ((css.empty() || js.empty()) && RunsUnderEmulator())
    GTEST_SKIP() << "the sources are not readable from the emulated system";
  ASSERT_FALSE(css.empty());
  ASSERT_FALSE(js.empty());
  EXPECT_EQ(style, "\n" + css);
  EXPECT_EQ(script, "\n" + js);
}

// The studio carries its module's bytes, its loader and each archive's
// bytes whole; its policy allows its three scripts by their hashes and
// WebAssembly. An archive too large for the room left is shown view-only,
// with a line that says how to change it.
TEST(PageTest, TheStudioCarriesItsModuleAndEachArchiveWhole) {
  TempDir dir;
  const std::string small = BuildArchive({{"TXT", 1, "<b>text</b>"}});
  WriteFile(dir / "a.qrv", small);
  WriteFile(dir / "big.qrv", BuildArchive({{"TXT", 1, std::string(60000, 'x')}}));
  const StudioModule studio{"var QRVStudio = function () {};\n", std::string("\0asm\1\0\0\0", 8)};
  bool failed = false;
  const std::string page = Page({dir / "a.qrv"}, kMaxPageBytes, failed, dir / "p.html", &studio);
  EXPECT_FALSE(failed);
  const std::string style = LastElement(page, "<style>", "</style>");
  std::vector<std::string> scripts;
  for (size_t at = page.find("<script>"); at != std::string::npos; at = page.find("<script>", at + 1))
    scripts.push_back(page.substr(at + 8, page.find("</script>", at) - at - 8));
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], "\n" + studio.script);
  EXPECT_NE(page.find("content=\"default-src 'none'; style-src 'sha256-" + Base64(SHA256(style)) +
                      "'; script-src 'sha256-" + Base64(SHA256(scripts[1])) + "' 'sha256-" +
                      Base64(SHA256(scripts[0])) + "' 'sha256-" + Base64(SHA256(scripts[2])) +
                      "' 'wasm-unsafe-eval'; img-src data: blob:; media-src data: blob:\">"),
            std::string::npos);
  EXPECT_NE(page.find("<script type=\"application/octet-stream\" id=\"qrv-module\">AGFzbQEAAAA=</script>"),
            std::string::npos);
  EXPECT_NE(page.find("<section class=\"archive studio\" data-name=\"" + (dir / "a.qrv") + "\">"),
            std::string::npos);
  EXPECT_NE(page.find("<script type=\"application/octet-stream\" class=\"qrv-archive\">" +
                      Base64(small) + "</script>"),
            std::string::npos);
  EXPECT_EQ(page.find("<section class=\"archive\" data-entries"), std::string::npos);

  // Without room for the larger archive's bytes, it is shown view-only.
  const std::string both = Page({dir / "a.qrv", dir / "big.qrv"}, kMaxPageBytes, failed, dir / "b.html", &studio);
  const uint64_t limit = both.size() - 20000;
  const std::string cut = Page({dir / "a.qrv", dir / "big.qrv"}, limit, failed, dir / "c.html", &studio);
  EXPECT_FALSE(failed);
  EXPECT_LE(cut.size(), limit);
  EXPECT_EQ(Count(cut, "class=\"qrv-archive\""), 1u);
  EXPECT_EQ(Count(cut, "<section class=\"archive\" data-entries=\"1\">"), 1u);
  EXPECT_NE(cut.find("<p class=\"notice\">This archive is too large to carry whole in the page: it "
                     "is shown here for viewing only. Open it from disk with \xE2\x80\x9COpen "
                     "archive\xE2\x80\x9D to change it.</p>"),
            std::string::npos);
}

// Resources are embedded until the limit; the rest keep their rows, with a
// note, and a line near the top counts what was left out.
TEST(PageTest, ThePageStaysUnderItsLimitAndSaysWhatItLeftOut) {
  TempDir dir;
  std::vector<FixtureResource> resources;
  for (int i = 1; i <= 10; ++i) resources.push_back({"TXT", i, std::string(10000, 'a' + i)});
  WriteFile(dir / "a.qrv", BuildArchive(resources));
  WriteFile(dir / "b.qrv", BuildArchive({{"TXT", 1, "b"}}));
  bool failed = false;
  // The fixed parts of the page take about 30 KB.
  const std::string whole = Page({dir / "a.qrv", dir / "b.qrv"}, kMaxPageBytes, failed, dir / "w.html");
  EXPECT_EQ(Count(whole, "Left out"), 0u);
  const uint64_t limit = whole.size() - 50000;
  const std::string page = Page({dir / "a.qrv", dir / "b.qrv"}, limit, failed, dir / "p.html");
  EXPECT_FALSE(failed);
  EXPECT_LE(page.size(), limit);
  const std::string note = "\"k\":\"none\",\"note\":\"Left out: the page stays under its limit of " +
                           std::to_string(limit) + " bytes.\"}";
  const size_t leftOut = Count(page, note);
  EXPECT_GE(leftOut, 4u);
  EXPECT_LE(leftOut, 5u);
  EXPECT_EQ(Count(page, "\"save\":10000}"), 10 - leftOut);
  const std::string line = "<p class=\"notice left-out\">Left out of this page: " +
                           std::to_string(leftOut) +
                           " resources. The page stays under its limit of " + std::to_string(limit) +
                           " bytes; qrvunpack extracts every resource.</p>";
  EXPECT_EQ(page.find(line), page.find("<h1>QRV archives</h1>\n") + 22);
  // The later, small archive still fits.
  EXPECT_NE(page.find("\"save\":1}"), std::string::npos);

  // A limit that leaves no room for any archive's section: each gets a
  // notice.
  const size_t sections = whole.find("<p class=\"muted\">Written by") - whole.find("<section");
  const size_t tight = whole.size() - sections + 1000;
  const std::string cut = Page({dir / "a.qrv", dir / "b.qrv"}, tight, failed, dir / "c.html");
  EXPECT_LE(cut.size(), tight);
  EXPECT_EQ(Count(cut, ">This archive is left out: the page stays under its limit of " +
                           std::to_string(tight) + " bytes.</p>"),
            2u);
  EXPECT_NE(cut.find(">Left out of this page: 2 archives. The page stays under"), std::string::npos);
}

// A sparse record claiming 2 GiB is shown by its first 256 bytes, and only
// those are read: with the address space capped, nothing runs short.
TEST(PageTest, AHugeRecordIsReadOnlyForTheBytesItsPreviewShows) {
  QRV_POSIX_ONLY("sparse files and address-space limits");
  TempDir dir;
  const std::vector<FixtureResource> resources = {{"DAT", 1, std::string(300, '\x01')}};
  std::string archive = BuildArchive(resources);
  const uint32_t length = 0x80000000u;
  PatchLE32(archive, EntryPosition(1) + 20, length);
  PatchLE32(archive, RecordPosition(resources, 1) + 24, length + 28);
  WriteFile(dir / "sparse.qrv", archive);
  std::filesystem::resize_file(dir / "sparse.qrv", RecordPosition(resources, 1) + 28 + length);
  bool failed = false;
  std::string page;
  {
    AddressSpaceCap cap;
    page = Page({dir / "sparse.qrv"}, kMaxPageBytes, failed, dir / "p.html");
  }
  EXPECT_FALSE(failed);
  EXPECT_NE(page.find("\"k\":\"hex\",\"hex\":\"00000000  01 01 01"), std::string::npos);
  EXPECT_NE(page.find("\"note\":\"The first 256 bytes of 2147483648.\"}"), std::string::npos);
  EXPECT_NE(page.find("too many to carry in the page: no saving links."), std::string::npos);
}
