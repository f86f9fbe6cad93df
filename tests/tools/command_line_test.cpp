// Every tool's command line: --help and --version (the usage text or one
// version line on standard output, status 0; a full standard output gives
// the tool's own failure status), and the rules of options and names.
#include <gtest/gtest.h>

#include "archive_builder.h"
#include "devices.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

// outputFailedStatus is the exit status the tool ends with when its standard output cannot be
// written; it differs from tool to tool.
struct ToolCase {
  const char* tool;
  int outputFailedStatus;
};

// qrvview is not listed here, so only the CommandLineTest cases run it.
const ToolCase kTools[] = {{"qrvdir", 1},  {"qrvedit", 9}, {"qrvpack", 9}, {"qrvunpack", 2},
                           {"zgiconv", 3}, {"zgidump", 3}, {"zgienc", 1}};

}  // namespace

TEST(StandardOptionsTest, HelpAndVersionFirst) {
  // VersionLine() begins with "QRV Utilities "; what follows is kept so each tool's line can be
  // rebuilt as "<tool> (QRV Utilities) <rest>".
  const std::string date = VersionLine().substr(std::string("QRV Utilities ").size());
  for (const ToolCase& c : kTools) {
    SCOPED_TRACE(c.tool);
    // With no arguments a tool prints its usage and ends with 255; that usage text is the
    // reference the --help output must match.
    ToolResult usage = RunTool(c.tool, {});
    ASSERT_EQ(usage.status, 255);
    // --help comes first here, so "more" and "-v" after it must not change the answer or the
    // status.
    ToolResult help = RunTool(c.tool, {"--help", "more", "-v"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, usage.out);
    // Nothing goes to standard error but the platform line that every run prints first.
    EXPECT_EQ(help.err, PlatformLine());
    ToolResult version = RunTool(c.tool, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(c.tool) + " (QRV Utilities) " + date + "\n");
    EXPECT_EQ(version.err, PlatformLine());
    for (const char* option : {"--help", "--version"}) {
      RunOptions full;
      // With kFullDevice as standard output, each write of the usage or version text fails, so the
      // run must end with the tool's own failure status instead of 0.
      full.stdoutPath = kFullDevice;
      ToolResult r = RunTool(c.tool, {option}, full);
      EXPECT_EQ(r.status, c.outputFailedStatus) << option;
      EXPECT_EQ(r.err, PlatformLine() + "Error writing standard output.\n") << option;
    }
  }
}

// The rules every tool's command line follows, tried on every tool: --help
// answers wherever it stands before "--" (not as an option's value), an
// unknown option and an option after the last file it could apply to are
// refused before anything is done, and "--" makes every later word a name.
class CommandLineTest : public ::testing::Test {
 protected:
  // The files whose names begin with "-" can only be named after "--". p.pam is a 1 x 1 RGBA PAM
  // holding one pixel of four bytes.
  void SetUp() override {
    WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "one"}}));
    WriteFile(dir_ / "-a.qrv", BuildArchive({{"TXT", 2, "two"}}));
    WriteFile(dir_ / "g.zgi", BuildZGI(ZGIWorkedExample()));
    WriteFile(dir_ / "-g.zgi", BuildZGI(ZGIWorkedExample()));
    WriteFile(dir_ / "p.pam", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                  std::string("\x10\x20\x30\xff", 4));
    // This snapshot lets each test check that a refused or --help run created or removed no file
    // in the folder.
    before_ = ListDir(dir_.path());
  }
  // Standard output is captured in parent_, outside dir_, so the capture file never appears in
  // ListDir(dir_) and the comparisons with before_ still hold; r.out is then read back from that
  // file.
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = dir_.path();
    options.stdoutPath = parent_ / "stdout";  // kept out of the folder the tools work in
    ToolResult r = RunTool(tool, args, options);
    r.out = ReadFile(parent_ / "stdout");
    return r;
  }
  TempDir parent_;
  TempDir dir_;
  std::vector<std::string> before_;
};

// Every case must end with 255, print nothing on standard output and leave the folder as it was,
// which shows that the option was checked before any file was opened or written.
TEST_F(CommandLineTest, RefusedBeforeAnythingIsDone) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
    std::string err;  // after the platform line
  } cases[] = {
      {"qrvdir", {"a.qrv", "-zz", "a.qrv"}, "Unknown option -zz; qrvdir --help lists the options.\n"},
      {"qrvunpack", {"a.qrv", "--frob"}, "Unknown option --frob; qrvunpack --help lists the options.\n"},
      {"qrvpack", {"-hid", "2000", "-q", "big.qrv", "a.qrv"},
       "Unknown option -q; qrvpack --help lists the options.\n"},
      {"qrvedit", {"a.qrv", "-d", "TXT", "1", "-x"},
       "Unknown option -x; qrvedit --help lists the options.\n"},
      {"zgiconv", {"-t", "out", "g.zgi"}, "Unknown option -t; zgiconv --help lists the options.\n"},
      {"zgidump", {"g.zgi", "-q"}, "Unknown option -q; zgidump --help lists the options.\n"},
      {"zgienc", {"p.pam", "-o", "x.zgi"}, "Unknown option -o; zgienc --help lists the options.\n"},
      {"qrvview", {"a.qrv", "-p"}, "Unknown option -p; qrvview --help lists the options.\n"},
      // A positional option after the last file.
      {"qrvdir", {"a.qrv", "-p"}, "-p applies to no archive (options come before the files they apply to)\n"},
      {"qrvunpack", {"a.qrv", "-d", "out"},
       "-d out applies to no archive (options come before the files they apply to)\n"},
      {"qrvunpack", {"a.qrv", "-1", "TXT"},
       "-1 TXT applies to no archive (options come before the files they apply to)\n"},
      {"qrvpack", {"new.qrv", "p.pam", "-t", "ZGI"},
       "-t ZGI applies to no input file (options come before the files they apply to)\n"},
      {"zgiconv", {"g.zgi", "-o", "x.png"},
       "-o x.png applies to no file (options come before the files they apply to)\n"},
      {"zgiconv", {"g.zgi", "-d", "out"},
       "-d out applies to no file (options come before the files they apply to)\n"},
      {"zgidump", {"g.zgi", "-d"}, "-d applies to no file (options come before the files they apply to)\n"},
      {"zgienc", {"p.pam", "-d", "out"},
       "-d out applies to no file (options come before the files they apply to)\n"},
      {"qrvview", {"a.qrv", "-overlap"},
       "-overlap applies to no archive (options come before the files they apply to)\n"},
  };
  for (const auto& c : cases) {
    // The message is part of the trace because the same tool appears in several cases.
    SCOPED_TRACE(std::string(c.tool) + " " + c.err);
    ToolResult r = Run(c.tool, c.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_EQ(ListDir(dir_.path()), before_);
  }
}

// The answered arguments must print the usage and end with 0, like the no-argument run. The value
// arguments give --help to an option, so the tool goes on with its normal work: zgidump -maxpixels
// --help, for example, fails to parse the pixel count and ends with 255.
TEST_F(CommandLineTest, HelpAnywhereBeforeDashesButNotAsAValue) {
  const struct {
    const char* tool;
    std::vector<std::string> answered;  // --help among other words
    std::vector<std::string> value;     // --help as an option's value
    int valueStatus;
    std::string valueErr;  // what the tool then says (a substring)
  } cases[] = {
      {"qrvdir", {"a.qrv", "-zz", "--help"}, {"-j", "--", "--help"}, 10,
       "Could not open input file --help\n"},
      {"qrvunpack", {"a.qrv", "--help"}, {"-1", "--help", "1", "a.qrv"}, 1,
       "Failed to find matching resource --h $1\n"},
      {"qrvpack", {"new.qrv", "--help", "p.pam"}, {"-t", "--help"}, 4,
       "Insufficient arguments: no output file specified. \n"},
      {"qrvedit", {"a.qrv", "-d", "TXT", "1", "--help"}, {"-o", "--help"}, 255,
       "No archive specified.\n"},
      {"zgiconv", {"g.zgi", "--help"}, {"-o", "--help"}, 0, ""},
      {"zgidump", {"--help", "g.zgi"}, {"-maxpixels", "--help"}, 255,
       "Invalid pixel count for -maxpixels option: --help\n"},
      {"zgienc", {"p.pam", "--help"}, {"-d", "--help"}, 0, ""},
      {"qrvview", {"a.qrv", "--help"}, {"-o", "--help"}, 10,
       "No studio module (qrv-studio.wasm) beside qrvview or in its data directory: the page "
       "shows the archives but cannot change them.\nThe empty studio cannot be written without "
       "it.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    // The no-argument run gives the usage text that each answered run must reproduce.
    ToolResult usage = Run(c.tool, {});
    ToolResult r = Run(c.tool, c.answered);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage.out);
    EXPECT_EQ(r.err, PlatformLine());
    // A --help run must not touch the folder, even when files were named before it.
    EXPECT_EQ(ListDir(dir_.path()), before_);
    ToolResult value = Run(c.tool, c.value);
    EXPECT_EQ(value.status, c.valueStatus);
    EXPECT_EQ(value.err, PlatformLine() + c.valueErr);
  }
}

// Each case names a file whose name begins with "-" and succeeds only if that word is taken as a
// name after "--".
TEST_F(CommandLineTest, AfterDashesEveryWordIsAName) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
    int status;
    std::string out;  // a substring of standard output
  } cases[] = {
      {"qrvdir", {"--", "-a.qrv"}, 0, "TXT         $00000002   3"},
      {"zgidump", {"-p", "--", "-g.zgi", "-p"}, 10, "File: -g.zgi"},
      {"zgiconv", {"--", "-g.zgi"}, 0, "# -g.zgi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    ToolResult r = Run(c.tool, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  // The writing tools: the named file is read, and its results named after it.
  EXPECT_EQ(Run("qrvunpack", {"-t", "TXT", "--", "-a.qrv"}).status, 0);
  // The output is named from the archive's stem, the resource's index and its ID: "-a.qrv", index
  // 1, TXT $2 gives "-a001-0002.txt".
  EXPECT_EQ(ReadFile(dir_ / "-a001-0002.txt"), "two");
  // After "--", the words -d, TXT and 2 are names, not a deletion, and this run ends with 255.
  // With -d before "--", TXT 2 is removed, and b.qrv equals an archive with no resources.
  EXPECT_EQ(Run("qrvedit", {"-o", "b.qrv", "--", "-a.qrv", "-d", "TXT", "2"}).status, 255);
  EXPECT_EQ(Run("qrvedit", {"-o", "b.qrv", "-d", "TXT", "2", "--", "-a.qrv"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "b.qrv"), BuildArchive({}));
}

// Options with no file at all keep each tool's own outcome.
TEST_F(CommandLineTest, OptionsWithoutFiles) {
  const struct {
    const char* tool;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"qrvdir", {"-p"}, 0, ""},
      {"zgidump", {"-d"}, 0, ""},
      {"qrvunpack", {"-v"}, 0, ""},
      {"zgiconv", {"-o"}, 1, "No output file specified for -o option.\n"},
      {"qrvpack", {"out.qrv", "-g"}, 6,
       "Warning: no input files specified. QRV file will not contain any resources. \n"},
  };
  // The expected statuses differ by tool: zgiconv -o with no value ends with 1, and qrvpack with
  // only an output name warns and ends with 6.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    ToolResult r = Run(c.tool, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, PlatformLine() + c.err);
  }
}
