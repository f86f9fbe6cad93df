// qrvpack end to end: exact stdout, stderr, exit status and archive bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"

namespace {

const std::string kLvlData = Bytes({0x17, 0x1B, 0x7E, 0xD8}) + "level one";
const std::string kZgiData = Bytes({0xA5, 0x7E, 0x70, 0x01, 0x00, 0x10}) + "image";
const std::string kUncertainData = Bytes({0x01, 0x01, 0x7E, 0xD4}) + "table";
const std::string kPlainData = "plain bytes";

std::string Usage() {
  return "qrvpack -- writes a QRV file containing the specified resource files.\n" + VersionLine() +
         "\n"
         "\n"
         "Usage:     qrvpack [out-options] outputfile [rsrc-options] [rsrc-filenames]\n"
         "\n"
         "Output Options:\n"
         "           -v         verbose output\n"
         "           -!         overwrite existing files\n"
         "\n"
         "Resource Options:     (may be repeated before each input filename)\n"
         "           -t ZZZ     assign type ZZZ to the following resources\n"
         "                      (qrvpack can usually guess the type if not provided)\n"
         "           -g         guess resource types (ends usage of previous -t option)\n"
         "           -id N      number the following resources starting with\n"
         "                      ID N (a decimal number). Default is 18000\n"
         "           -hid N     number the following resources starting with\n"
         "                      ID N (a hexadecimal number)\n"
         "\n";
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Makes a sparse file of `length` bytes without writing them.
void MakeSparseFile(const std::string& path, int64_t length) {
  WriteFile(path, "");
  std::filesystem::resize_file(path, static_cast<uintmax_t>(length));
}

class QrvpackTest : public testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "a.lvl", kLvlData);
    WriteFile(dir_ / "b.zgi", kZgiData);
    WriteFile(dir_ / "table", kUncertainData);
    WriteFile(dir_ / "plain", kPlainData);
    WriteFile(dir_ / "empty.lvl", "");
  }
  ToolResult Run(const std::vector<std::string>& args, RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool("qrvpack", args, options);
  }
  // The names in the scratch directory: proves that nothing else (no
  // output, no temporary file) was left behind.
  std::vector<std::string> Names() { return ListDir(dir_.path()); }
  // The fixture's inputs and `extra`, sorted as ListDir sorts them.
  std::vector<std::string> InputNames(std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"a.lvl", "b.zgi", "empty.lvl", "plain", "table"});
    std::sort(extra.begin(), extra.end());
    return extra;
  }
  TempDir dir_;
};

}  // namespace

TEST_F(QrvpackTest, UsageWithoutArguments) {
  ToolResult r = Run({});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Usage());
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(Names(), InputNames());
}

TEST_F(QrvpackTest, VerboseExampleWritesTheArchive) {
  ToolResult r = Run({"-v", "out.res", "a.lvl", "b.zgi"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(r.out,
            "Output File: out.res\n"
            "Input File:  a.lvl\n"
            "Starting with default ID 18000\n"
            "Rsrc type: LVL  Rsrc ID: 18000\n"
            "Input File:  b.zgi\n"
            "Rsrc type: ZGI  Rsrc ID: 18001\n"
            "Successfully wrote output file out.res\n");
  EXPECT_EQ(Hex(ReadFile(dir_ / "out.res")),
            Hex(BuildArchive({{"LVL", 18000, kLvlData}, {"ZGI", 18001, kZgiData}})));
}

TEST_F(QrvpackTest, VerboseAfterTheOutputNameAndNewFilePermissions) {
  mode_t old = umask(027);
  ToolResult r = Run({"out.res", "-v", "a.lvl"});
  umask(old);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Input File:  a.lvl\n"
            "Starting with default ID 18000\n"
            "Rsrc type: LVL  Rsrc ID: 18000\n"
            "Successfully wrote output file out.res\n");
#ifdef _WIN32
  EXPECT_EQ(ModeOf(dir_ / "out.res"), 0666u);  // no umask: a file that may be written
#else
  EXPECT_EQ(ModeOf(dir_ / "out.res"), 0640u);
#endif
}

// Types and IDs as the options set them; every archive is compared whole.
TEST_F(QrvpackTest, TypesAndNumbering) {
  struct Case {
    std::vector<std::string> args;  // after the output name
    std::vector<FixtureResource> expected;
  };
  const std::vector<Case> cases = {
      {{"-t", "zgi", "plain"}, {{"zgi", 18000, kPlainData}}},
      {{"-t", "ABCD", "plain"}, {{"ABC", 18000, kPlainData}}},
      {{"-t", "A", "plain"}, {{"A", 18000, kPlainData}}},
      {{"-t", "XYZ", "plain", "table", "-g", "a.lvl"},
       {{"XYZ", 18000, kPlainData}, {"XYZ", 18001, kUncertainData}, {"LVL", 18002, kLvlData}}},
      {{"-t", "XYZ", "a.lvl", "-g", "b.zgi"}, {{"XYZ", 18000, kLvlData}, {"ZGI", 18001, kZgiData}}},
      {{"-id", "100", "a.lvl", "b.zgi", "-hid", "20", "a.lvl"},
       {{"LVL", 100, kLvlData}, {"ZGI", 101, kZgiData}, {"LVL", 32, kLvlData}}},
      {{"-id", "0x10", "a.lvl"}, {{"LVL", 0, kLvlData}}},
      {{"-hid", "0x10", "a.lvl"}, {{"LVL", 16, kLvlData}}},
      {{"-hid", " +fF", "a.lvl"}, {{"LVL", 255, kLvlData}}},
      {{"-id", "12abc", "a.lvl"}, {{"LVL", 12, kLvlData}}},
      {{"-id", "abc", "a.lvl"}, {{"LVL", 0, kLvlData}}},
      {{"-id", "\t-7", "a.lvl"}, {{"LVL", -7, kLvlData}}},
      // Values beyond the signed 32-bit range are clamped to it.
      {{"-id", "99999999999", "a.lvl"}, {{"LVL", INT32_MAX, kLvlData}}},
      {{"-id", "-99999999999", "a.lvl"}, {{"LVL", INT32_MIN, kLvlData}}},
      {{"-id", "999999999999999999999999", "a.lvl"}, {{"LVL", INT32_MAX, kLvlData}}},
      {{"-hid", "FFFFFFFF", "a.lvl"}, {{"LVL", INT32_MAX, kLvlData}}},
      {{"-hid", "-80000000", "a.lvl"}, {{"LVL", INT32_MIN, kLvlData}}},
      // -1 means "not set": the default is taken again.
      {{"-id", "-1", "a.lvl"}, {{"LVL", 18000, kLvlData}}},
      {{"-id", "5", "a.lvl", "-id", "-1", "b.zgi"}, {{"LVL", 5, kLvlData}, {"ZGI", 18000, kZgiData}}},
      // Counting up to -1 is not "not set".
      {{"-id", "-2", "a.lvl", "b.zgi", "a.lvl"},
       {{"LVL", -2, kLvlData}, {"ZGI", -1, kZgiData}, {"LVL", 0, kLvlData}}},
      // Numbering goes on across type changes and wraps at the top.
      {{"-id", "2147483647", "a.lvl", "-t", "Q", "b.zgi"},
       {{"LVL", INT32_MAX, kLvlData}, {"Q", INT32_MIN, kZgiData}}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"out.qrv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = Run(args);
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.status, 0) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, PlatformLine()) << shown;
    EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")), Hex(BuildArchive(c.expected))) << shown;
    unlink((dir_ / "out.qrv").c_str());
  }
}

TEST_F(QrvpackTest, VerboseDefaultLineAndWarningsOnTheirStreams) {
  WriteFile(dir_ / "level.lvs", kLvlData);
  RunOptions combined;
  combined.combined = true;
  ToolResult r = Run({"-v", "out.qrv", "level.lvs", "-id", "-2", "a.lvl", "b.zgi", "a.lvl"}, combined);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, PlatformLine() +
                       "Output File: out.qrv\n"
                       "Input File:  level.lvs\n"
                       "Warning: file level.lvs has extension 'lvs' but appears to be an LVL resource.\n"
                       "Using resource type LVL for file level.lvs\n"
                       "Starting with default ID 18000\n"
                       "Rsrc type: LVL  Rsrc ID: 18000\n"
                       "Input File:  a.lvl\n"
                       "Rsrc type: LVL  Rsrc ID: -2\n"
                       "Input File:  b.zgi\n"
                       "Rsrc type: ZGI  Rsrc ID: -1\n"
                       "Input File:  a.lvl\n"
                       "Rsrc type: LVL  Rsrc ID: 0\n"
                       "Successfully wrote output file out.qrv\n");
}

// "-t" takes the next argument whatever it is; after "--" every word is a
// name, and the first one names the output.
TEST_F(QrvpackTest, OptionValuesAndHyphenatedNames) {
  ToolResult r = Run({"-t", "-v", "--", "-x", "a.lvl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");  // "-v" was the type, not the verbose option
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(Hex(ReadFile(dir_ / "-x")), Hex(BuildArchive({{"-v", 18000, kLvlData}})));
}

// Each failure: its message, its status, and no output created.
TEST_F(QrvpackTest, FailuresLeaveNoOutput) {
  MakeDirectory(dir_ / "sub", 0777);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // after the platform line
  };
  const std::vector<Case> cases = {
      {{"out.qrv", "a.lvl", "missing.lvl", "b.zgi"}, 1, "", "Could not open input file missing.lvl\n"},
      {{"-v", "out.qrv", "plain"},
       2,
       "Output File: out.qrv\nInput File:  plain\n",
       "Could not determine resource type for file plain. Please supply a type with the -t option.\n"},
      {{"out.qrv", "table"},
       2,
       "",
       "Warning: File table appears to be an RDT, SDT, or XUI resource,\n"
       "but I was unable to determine which one for sure.\n"
       "Could not determine resource type for file table. Please supply a type with the -t option.\n"},
      // -g ends the forced type: the same file is refused after it.
      {{"out.qrv", "-t", "XYZ", "plain", "-g", "plain"},
       2,
       "",
       "Could not determine resource type for file plain. Please supply a type with the -t option.\n"},
      {{"-v", "out.qrv", "a.lvl", "empty.lvl", "b.zgi"},
       3,
       "Output File: out.qrv\n"
       "Input File:  a.lvl\n"
       "Starting with default ID 18000\n"
       "Rsrc type: LVL  Rsrc ID: 18000\n"
       "Input File:  empty.lvl\n"
       "Rsrc type: LVL  Rsrc ID: 18001\n",
       "Error finding file length (input file may be empty).\n"
       "Error while reading file empty.lvl\n"
       "Stopping without writing QRV file.\n"},
      {{"-v", "-!"}, 4, "", "Insufficient arguments: no output file specified. \n"},
      {{"out.qrv"},
       6,
       "",
       "Warning: no input files specified. QRV file will not contain any resources. \n"},
      {{"-!", "-v", "out.qrv", "-t", "DAT"},
       6,
       "Output File: out.qrv\n",
       "Warning: no input files specified. QRV file will not contain any resources. \n"},
      {{"missing/out.qrv", "a.lvl"}, 6, "", "Error opening output file missing/out.qrv\n"},
      // A directory named as the output with -!: written directly, which fails.
      {{"-!", "sub", "a.lvl"}, 6, "", "Error opening output file sub\n"},
      // An option that needs a value has none: nothing is read or written.
      {{"out.qrv", "-t"}, 8, "", "No value specified for -t option.\n"},
      {{"-hid"}, 8, "", "No value specified for -hid option.\n"},
      // A resource option after the last input applies to nothing; an
      // unknown option is no name: both refused before anything is read.
      {{"out.qrv", "a.lvl", "-id"},
       255,
       "",
       "-id applies to no input file (options come before the files they apply to)\n"},
      {{"out.qrv", "a.lvl", "-t", "LVL"},
       255,
       "",
       "-t LVL applies to no input file (options come before the files they apply to)\n"},
      {{"-hid", "2000", "-q", "big.qrv", "a.lvl"},
       255,
       "",
       "Unknown option -q; qrvpack --help lists the options.\n"},
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(r.status, c.status) << shown;
    EXPECT_EQ(r.out, c.out) << shown;
    EXPECT_EQ(r.err, PlatformLine() + c.err) << shown;
    EXPECT_EQ(Names(), InputNames({"sub"})) << shown;
  }
}

// Without -!, an existing output is refused after every input was read; the
// refusal comes before the missing-inputs warning.
TEST_F(QrvpackTest, ExistingOutputIsKeptWithoutOverwrite) {
  WriteFile(dir_ / "old.qrv", "precious");
  RunOptions combined;
  combined.combined = true;
  ToolResult r = Run({"-v", "old.qrv", "a.lvl"}, combined);
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.out, PlatformLine() +
                       "Output File: old.qrv\n"
                       "Input File:  a.lvl\n"
                       "Starting with default ID 18000\n"
                       "Rsrc type: LVL  Rsrc ID: 18000\n"
                       "Output file old.qrv already exists!\n");
  r = Run({"old.qrv"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, PlatformLine() + "Output file old.qrv already exists!\n");
  r = Run({"-!", "old.qrv"});
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(ReadFile(dir_ / "old.qrv"), "precious");
}

TEST_F(QrvpackTest, OverwriteReplacesTheFileAndKeepsItsPermissions) {
  WriteFile(dir_ / "old.qrv", "old contents, longer than the new archive will be" + std::string(400, '.'));
  chmod((dir_ / "old.qrv").c_str(), 0604);
  ToolResult r = Run({"old.qrv", "b.zgi", "-!"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_EQ(Hex(ReadFile(dir_ / "old.qrv")), Hex(BuildArchive({{"ZGI", 18000, kZgiData}})));
#ifndef _WIN32  // no permission bits there (attributes are kept instead)
  EXPECT_EQ(ModeOf(dir_ / "old.qrv"), 0604u);
#endif
  EXPECT_EQ(Names(), InputNames({"old.qrv"}));
}

// An existing file that may not be written is refused as opening it for
// writing would refuse it, although the archive would be renamed over it.
// Root may write read-only files, so as root the file is made immutable.
TEST_F(QrvpackTest, UnwritableExistingOutputIsRefused) {
  const std::string path = dir_ / "locked.qrv";
  WriteFile(path, "precious");
  chmod(path.c_str(), 0444);
  const bool root = geteuid() == 0;
  if (root && std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot make a file immutable here";
  ToolResult r = Run({"-!", "locked.qrv", "a.lvl"});
  if (root) std::system(("chattr -i '" + path + "'").c_str());
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, PlatformLine() + "Error opening output file locked.qrv\n");
  EXPECT_EQ(ReadFile(path), "precious");
  EXPECT_EQ(Names(), InputNames({"locked.qrv"}));
}

// Writes that fail part of the way, through a file-size limit, name the
// record being written (a large one and a small one). Neither leaves a file
// behind, nor touches the file that was there.
TEST_F(QrvpackTest, FailedWritesLeaveNothingBehind) {
  QRV_POSIX_ONLY("/dev/full");
  WriteFile(dir_ / "big.dat", std::string(5000, 'b'));
  WriteFile(dir_ / "old.qrv", "precious");
  const std::vector<std::string> expectedNames = InputNames({"big.dat", "old.qrv"});

  RunOptions limited;
  limited.fileSizeLimit = 1000;
  ToolResult r = Run({"-v", "out.qrv", "big.dat"}, limited);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out,
            "Output File: out.qrv\n"
            "Input File:  big.dat\n"
            "Starting with default ID 18000\n"
            "Rsrc type: DAT  Rsrc ID: 18000\n");
  EXPECT_EQ(r.err, PlatformLine() + "Error writing resource DAT $4650\n");
  EXPECT_EQ(Names(), expectedNames);

  r = Run({"-!", "old.qrv", "big.dat"}, limited);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing resource DAT $4650\n");
  EXPECT_EQ(ReadFile(dir_ / "old.qrv"), "precious");

  // The limit applies to the captured stdout and stderr too: 250 bytes
  // hold them, but not the 281-byte archive.
  limited.fileSizeLimit = 250;
  r = Run({"-v", "-!", "old.qrv", "a.lvl"}, limited);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out,
            "Output File: old.qrv\n"
            "Input File:  a.lvl\n"
            "Starting with default ID 18000\n"
            "Rsrc type: LVL  Rsrc ID: 18000\n");
  EXPECT_EQ(r.err, PlatformLine() + "Error writing resource LVL $4650\n");
  EXPECT_EQ(ReadFile(dir_ / "old.qrv"), "precious");
  EXPECT_EQ(Names(), expectedNames);
}

// A device is written as it is, never replaced: /dev/full refuses the bytes.
TEST_F(QrvpackTest, FullDeviceAsOutput) {
  QRV_POSIX_ONLY("/dev/full");
  WriteFile(dir_ / "big.dat", std::string(100000, 'b'));
  ToolResult r = Run({"/dev/full", "a.lvl"});
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err, PlatformLine() + "Output file /dev/full already exists!\n");

  r = Run({"-v", "-!", "/dev/full", "a.lvl"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.out,
            "Output File: /dev/full\n"
            "Input File:  a.lvl\n"
            "Starting with default ID 18000\n"
            "Rsrc type: LVL  Rsrc ID: 18000\n");
  EXPECT_EQ(r.err, PlatformLine() + "Error writing resource LVL $4650\n");

  r = Run({"-!", "/dev/full", "big.dat"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + "Error writing resource DAT $4650\n");

  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// An archive holds at most 32766 resources: the limit itself is written
// (the table's entry count is then 32767, the largest signed 16-bit value);
// one input more is refused before any output is made.
TEST_F(QrvpackTest, ResourceCountLimit) {
  QRV_POSIX_ONLY("a command line longer than the 32767 characters Windows takes");
  std::vector<std::string> args = {"out.qrv", "-t", "ONE"};
  std::vector<FixtureResource> expected;
  for (int32_t k = 0; k < 32766; ++k) {
    args.push_back("plain");
    expected.push_back({"ONE", 18000 + k, kPlainData});
  }
  ToolResult r = Run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  EXPECT_TRUE(ReadFile(dir_ / "out.qrv") == BuildArchive(expected));
  unlink((dir_ / "out.qrv").c_str());

  args.push_back("plain");
  r = Run(args);
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() + "Too many input files: a QRV file holds at most 32766 resources.\n");
  EXPECT_EQ(Names(), InputNames());
}

// Inputs that would take the archive past 2 GiB - 1 bytes, where its signed
// 32-bit offsets end, are refused before they are read (sparse files, so
// nothing large is written or read here); one too large for a record's
// 32-bit size fails as an unreadable input.
TEST_F(QrvpackTest, ArchiveSizeLimit) {
  // With a.lvl first, the archive would be 216 + 2 * 52 + 13 + big bytes.
  const int64_t big = int64_t{INT32_MAX} - 216 - 2 * 52 - 13 + 1;
  MakeSparseFile(dir_ / "big.dat", big);
  MakeSparseFile(dir_ / "huge.dat", int64_t{5} << 30);
  const std::vector<std::string> expectedNames = InputNames({"big.dat", "huge.dat"});

  ToolResult r = Run({"out.qrv", "a.lvl", "big.dat"});
  EXPECT_EQ(r.status, 7);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Input file big.dat does not fit: a QRV file holds at most 2147483647 bytes.\n");
  EXPECT_EQ(Names(), expectedNames);

  r = Run({"out.qrv", "huge.dat"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Error reading resource data from file.\n"
                       "Error while reading file huge.dat\n"
                       "Stopping without writing QRV file.\n");
  EXPECT_EQ(Names(), expectedNames);
}

// A sound file made by a program nobody here wrote is recognised by its
// signature whatever its name says.
TEST_F(QrvpackTest, SoxAiffIsRecognised) {
  QRV_POSIX_ONLY("POSIX device files");
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  const std::string command = "sox -q -n -r 8000 -c 1 -b 16 '" + (dir_ / "tone.aiff") +
                              "' synth 0.05 sine 440 && cp '" + (dir_ / "tone.aiff") + "' '" +
                              (dir_ / "tone.snd") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string sound = ReadFile(dir_ / "tone.aiff");
  ASSERT_EQ(sound.substr(0, 4), "FORM");
  ASSERT_EQ(sound.substr(8, 4), "AIFF");

  ToolResult r = Run({"out.qrv", "tone.aiff", "tone.snd"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine() +
                       "Warning: file tone.snd has extension 'snd' but appears to be an AIF resource.\n"
                       "Using resource type AIF for file tone.snd\n");
  EXPECT_TRUE(ReadFile(dir_ / "out.qrv") ==
              BuildArchive({{"AIF", 18000, sound}, {"AIF", 18001, sound}}));
}

// An input goes into a new archive as it is read: a change after that
// (here while qrvpack waits for a pipe named after it) does not reach the
// archive. Written to a device, the archive cannot go back to its table, so
// inputs are measured when met and copied at the end: one that changed in
// between stops the run with status 3 and writes nothing. A pipe itself is
// read whole and packed like a file.
TEST_F(QrvpackTest, InputsChangedAfterMeasuringAndPipes) {
  QRV_POSIX_ONLY("FIFOs");
  signal(SIGPIPE, SIG_IGN);  // a failing tool must fail the test, not end it
  const std::string small = "small input";
  const std::string large(100000, 'L');  // copied rather than buffered
  struct Case {
    std::string data;
    std::string change;  // appended, or the whole new content when shorter
    bool grow;
  } cases[] = {
      {small, "!", true}, {small, "sm", false}, {large, "!", true}, {large, "L", false},
      {small, "", true},  {large, "", true},  // unchanged: packed
  };
  for (const Case& c : cases) for (const std::string output : {"new.qrv", "/dev/null"}) {
    SCOPED_TRACE(output + ": " + std::to_string(c.data.size()) +
                 (c.grow ? " grows by " : " becomes ") + c.change);
    WriteFile(dir_ / "a.lvl", c.data);
    std::remove((dir_ / "pipe").c_str());
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0644), 0);
    const std::string err = dir_ / "err.txt";
    const int pid = StartTool("qrvpack", {"-!", output, "-t", "LVL", "a.lvl", "pipe"}, dir_.path(), err);
    const int writer = open((dir_ / "pipe").c_str(), O_WRONLY);  // a.lvl is measured by now
    ASSERT_GE(writer, 0);
    if (c.grow) WriteFile(dir_ / "a.lvl", c.data + c.change);
    else WriteFile(dir_ / "a.lvl", c.change);
    // A long pipe is read in several growing blocks.
    const std::string piped = c.change.empty() ? std::string(150000, 'p') : "piped";
    for (size_t done = 0; done < piped.size();) {
      const ssize_t n = write(writer, piped.data() + done, piped.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
    close(writer);
    const int status = WaitTool(pid);
    if (output == "new.qrv") {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ReadFile(err), PlatformLine());
      EXPECT_EQ(Hex(ReadFile(dir_ / "new.qrv")),
                Hex(BuildArchive({{"LVL", 18000, c.data}, {"LVL", 18001, piped}})));
      std::remove((dir_ / "new.qrv").c_str());
    } else if (c.change.empty()) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ReadFile(err), PlatformLine());
    } else {
      EXPECT_EQ(status, 3);
      EXPECT_EQ(ReadFile(err), PlatformLine() +
                                   "Input file a.lvl changed after it was measured.\n"
                                   "Stopping without writing QRV file.\n");
      EXPECT_FALSE(FileExists(dir_ / "new.qrv"));
    }
  }
}
