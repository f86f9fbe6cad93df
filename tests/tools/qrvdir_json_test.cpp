// qrvdir -j end to end: the document is judged by Python's json module, a
// parser written elsewhere, which also checks the keys, their order and the
// types of the values; the exact bytes are pinned for one archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"

namespace {

// Reads the document strictly (no duplicate keys, no NaN, no control
// characters in strings, ASCII only) and prints one line per archive and per
// entry; strings are shown as the bytes they stand for.
const char kReader[] = R"PY(
import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(set(keys)) != len(keys): raise ValueError("duplicate key")
    return dict(items)
def reject(name): raise ValueError(name)
raw = sys.stdin.buffer.read()
doc = json.loads(raw.decode("ascii"), object_pairs_hook=pairs, parse_constant=reject)
assert list(doc) == ["format", "archives"] and doc["format"] == 1
B = lambda s: repr(s.encode("latin-1"))
for a in doc["archives"]:
    if "error" in a:
        assert list(a) == ["name", "error"] and type(a["error"]) is str
        print("archive", B(a["name"]), "error", B(a["error"]))
        continue
    assert list(a) == ["name", "entries"]
    print("archive", B(a["name"]), len(a["entries"]))
    for e in a["entries"]:
        assert list(e) == ["index", "nextIndex", "offset", "type", "id", "idHex", "length"], list(e)
        assert all(type(e[k]) is int for k in ("index", "nextIndex", "offset", "id", "length"))
        print(e["index"], e["nextIndex"], e["offset"], B(e["type"]), e["id"], e["idHex"], e["length"])
)PY";

// Each test gets a fresh directory holding two.qrv and empty.qrv, and every run uses it as its
// working directory, so archive names in arguments and in the output stay relative.
class QrvdirJsonTest : public testing::Test {
 protected:
  void SetUp() override {
    // Two records back to back: ZGI $80 at offset 76 and MLT $81 at 76 + 28 (record header) + 300
    // = 404, the offsets DocumentBytes pins.
    WriteFile(dir_ / "two.qrv", BuildArchive({{"ZGI", 0x80, std::string(300, 'z')},
                                             {"MLT", 0x81, std::string(99, 'm')}}));
    // An archive with no records: the document gives it "entries": [], while the text listing
    // still prints one line for the table's first entry.
    WriteFile(dir_ / "empty.qrv", BuildArchive({}));
  }
  ToolResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    return RunTool("qrvdir", args, options);
  }
  // Runs qrvdir, expecting `status`, and hands its standard output to the
  // reader; the reader's lines, or its complaint.
  std::string Parsed(const std::vector<std::string>& args, std::string* err = nullptr,
                     int status = 0) {
    // Standard output goes to a file rather than a string so that python3 reads exactly the bytes
    // qrvdir wrote.
    RunOptions options;
    options.cwd = dir_.path();
    options.stdoutPath = dir_ / "listing.json";
    ToolResult r = RunTool("qrvdir", args, options);
    // EXPECT rather than ASSERT: a wrong status is reported and the document is still judged.
    EXPECT_EQ(r.status, status);
    if (err != nullptr) *err = r.err;
    RunOptions reading;
    reading.stdinPath = dir_ / "listing.json";
    // A non-zero status means the reader rejected the document or one of its assertions failed;
    // its traceback in parsed.err is shown with the failure.
    ToolResult parsed = RunCommand("python3", {"-c", kReader}, reading);
    EXPECT_EQ(parsed.status, 0) << parsed.err;
    // Empty when the document holds no archives, since the reader prints only per archive and per
    // entry.
    return parsed.out;
  }
  TempDir dir_;
};

}  // namespace

// The only test that pins bytes, so it runs on every platform; the missing archive makes the
// status 10 but still takes its place, in argument order, as an object with an error member.
TEST_F(QrvdirJsonTest, DocumentBytes) {
  ToolResult r = Run({"-j", "two.qrv", "empty.qrv", "missing.qrv"});
  EXPECT_EQ(r.status, 10);
  // Standard error starts with PlatformLine(), then repeats the error the document carries.
  EXPECT_EQ(r.err, PlatformLine() + "Could not open input file missing.qrv\n");
  EXPECT_EQ(r.out,
            "{\"format\": 1, \"archives\": [\n"
            "  {\"name\": \"two.qrv\", \"entries\": [\n"
            "    {\"index\": 1, \"nextIndex\": 2, \"offset\": 76, \"type\": \"ZGI\", \"id\": 128, "
            "\"idHex\": \"$00000080\", \"length\": 300},\n"
            "    {\"index\": 2, \"nextIndex\": 0, \"offset\": 404, \"type\": \"MLT\", \"id\": 129, "
            "\"idHex\": \"$00000081\", \"length\": 99}\n"
            "  ]},\n"
            "  {\"name\": \"empty.qrv\", \"entries\": []},\n"
            "  {\"name\": \"missing.qrv\", \"error\": \"Could not open input file missing.qrv\"}\n"
            "]}\n");
}

// With no names there is still a whole document, and -p or a repeated -j before it changes
// nothing.
TEST_F(QrvdirJsonTest, NoArchivesIsAnEmptyDocument) {
  QRV_POSIX_ONLY("the outside programs that judge the output");
  for (const auto& args : std::vector<std::vector<std::string>>{{"-j"}, {"-p", "-j", "-j"}}) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, PlatformLine());
    EXPECT_EQ(r.out, "{\"format\": 1, \"archives\": [\n]}\n");
  }
  // The reader prints nothing, yet its assertions on the format and the top-level keys have
  // passed.
  EXPECT_EQ(Parsed({"-j"}), "");
}

// Run({}) gives the usage text that each rejected command line must print unchanged on standard
// output.
TEST_F(QrvdirJsonTest, OptionAfterAnArchiveNameIsUsage) {
  ToolResult usage = Run({});
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"two.qrv", "-j"}, {"-j", "two.qrv", "-j"}, {"missing.qrv", "-p", "-j", "two.qrv"}}) {
    ToolResult r = Run(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, PlatformLine());
    EXPECT_EQ(r.out, usage.out);
  }
  EXPECT_NE(usage.out.find("           -j   prints one JSON document (before every filename)\n"),
            std::string::npos);
}

TEST_F(QrvdirJsonTest, HostileArchivesParse) {
  QRV_POSIX_ONLY("file names that Windows forbids");
  // Type codes with a quote, a backslash, control and high bytes, a full
  // four bytes without a zero; extreme IDs, lengths and offsets.
  std::string odd = BuildArchive({{"\"\\\x01", -1, "a"},
                                  {std::string("\x7f\xff\n", 3), INT32_MIN, "b"},
                                  {"ABCD", 0x7fffffff, "c"},
                                  {"", 0, ""}});
  // Entry 2's offset becomes 0x80000000, which the expected listing shows as signed: -2147483648.
  PatchLE32(odd, EntryPosition(2) + 8, 0x80000000u);  // offset
  // Entry 2's nextIndex 0xffffffff is listed as -1; IDs, by contrast, are unsigned (ID -1 gives
  // 4294967295, INT32_MIN gives 2147483648).
  PatchLE32(odd, EntryPosition(2), 0xffffffffu);      // nextIndex
  // Entry 3's length 0xffffffff is unsigned, 4294967295; starting at 134 it covers record 4 at 163
  // (134 + 28 + 1), hence the overlap warning.
  PatchLE32(odd, EntryPosition(3) + 20, 0xffffffffu);  // length
  WriteFile(dir_ / "odd.qrv", odd);
  // A table cut short, a count no table can have, too short for a count.
  WriteFile(dir_ / "cut.qrv", BuildArchive({{"ZGI", 1, "x"}, {"ZGI", 2, "y"}}).substr(0, 180));
  std::string absurd = BuildArchive({});
  // The resource count is a little-endian 16-bit value at byte 138; 0x8000 is read as signed,
  // giving the -32768 in the error.
  PatchLE16(absurd, 138, 0x8000);
  WriteFile(dir_ / "absurd.qrv", absurd);
  // 100 bytes end before byte 138, where the count would be.
  WriteFile(dir_ / "short.qrv", std::string(100, '\0'));
  // Overlapping records are listed, with the warning on standard error.
  std::string overlap = BuildArchive({{"TXT", 1, "abcd"}, {"TXT", 2, "efgh"}});
  // Both entries now point at the first record; both are still listed, and only a warning goes to
  // standard error.
  PatchLE32(overlap, EntryPosition(2) + 8, 76);
  WriteFile(dir_ / "overlap.qrv", overlap);
  // The escape, quote, backslash and the two UTF-8 bytes of é all come back byte for byte: the
  // reader turns each string into bytes with latin-1, one byte per code point.
  const std::string weird("we\x1b[31m\"\\\xc3\xa9.qrv");
  WriteFile(dir_ / weird, BuildArchive({{"TXT", 5, "t"}}));

  std::string err;
  // "." is a directory, and "--" ends the options so "-j\x01" is taken as an archive name; the
  // failed archives make the status 10.
  EXPECT_EQ(Parsed({"-p", "-j", "odd.qrv", "cut.qrv", "absurd.qrv", "short.qrv", ".", "overlap.qrv",
                    weird, "--", "-j\x01"},
                   &err, 10),
            "archive b'odd.qrv' 4\n"
            "1 2 76 b'\"\\\\\\x01' 4294967295 $FFFFFFFF 1\n"
            "2 -1 -2147483648 b'\\x7f\\xff\\n' 2147483648 $80000000 1\n"
            "3 4 134 b'ABCD' 2147483647 $7FFFFFFF 4294967295\n"
            "4 0 163 b'' 0 $00000000 0\n"
            "archive b'cut.qrv' error b'Error reading table of contents.'\n"
            "archive b'absurd.qrv' error b'Invalid number of resources in the file: -32768.'\n"
            "archive b'short.qrv' error b'Error reading number of resources in the file.'\n"
            "archive b'.' error b'Input file . is a directory.'\n"
            "archive b'overlap.qrv' 2\n"
            "1 2 76 b'TXT' 1 $00000001 4\n"
            "2 0 76 b'TXT' 2 $00000002 4\n"
            "archive b'we\\x1b[31m\"\\\\\\xc3\\xa9.qrv' 1\n"
            "1 0 76 b'TXT' 5 $00000005 1\n"
            "archive b'-j\\x01' error b'Could not open input file -j\\x01'\n");
  // Standard error gives the errors and the overlap warnings in argument order; the warnings never
  // reach the document.
  EXPECT_EQ(err, PlatformLine() +
                     "Warning: records 3 and 4 of odd.qrv overlap.\n"
                     "Error reading table of contents.\n"
                     "Invalid number of resources in the file: -32768.\n"
                     "Error reading number of resources in the file.\n"
                     "Input file . is a directory.\n"
                     "Warning: records 1 and 2 of overlap.qrv overlap.\n"
                     "Could not open input file -j\x01\n");
}

TEST_F(QrvdirJsonTest, JqReadsTheDocument) {
  QRV_POSIX_ONLY("the outside programs that judge the output");
  // A second, independent parser; the test is skipped rather than failed where jq is not installed
  // at that path.
  if (access("/usr/bin/jq", X_OK) != 0) GTEST_SKIP() << "jq is not installed";
  RunOptions options;
  options.cwd = dir_.path();
  options.stdoutPath = dir_ / "listing.json";
  ASSERT_EQ(RunTool("qrvdir", {"-j", "two.qrv"}, options).status, 0);
  RunOptions reading;
  reading.stdinPath = dir_ / "listing.json";
  // -r prints the strings raw, without JSON quotes, so the lines are plain "$00000080 ZGI".
  ToolResult r = RunCommand("/usr/bin/jq", {"-r", ".archives[].entries[] | \"\\(.idHex) \\(.type)\""},
                            reading);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "$00000080 ZGI\n$00000081 MLT\n");
}

TEST_F(QrvdirJsonTest, EscapesAtTheEdgesOfPrintableASCII) {
  QRV_POSIX_ONLY("arguments that are not UTF-8");
  const std::string name("\x1f ~\x7f\x80\"\\/", 8);
  ToolResult r = Run({"-j", name});
  EXPECT_EQ(r.status, 10);
  EXPECT_EQ(r.out,
            "{\"format\": 1, \"archives\": [\n"
            "  {\"name\": \"\\u001F ~\\u007F\\u0080\\\"\\\\/\", "
            "\"error\": \"Could not open input file \\u001F ~\\u007F\\u0080\\\"\\\\/\"}\n"
            "]}\n");
}
