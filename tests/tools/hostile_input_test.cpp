// Hostile archives and careless use, end to end: names that try to leave
// their directory, bytes meant for a terminal, overlapping records, reports
// that cannot be written, pipes and links in the way, an output that is one
// of the inputs, interruptions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "archive_builder.h"
#include "devices.h"
#include "files.h"
#include "image_builder.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

class HostileInputTest : public testing::Test {
 protected:
  ToolResult Run(const std::string& tool, const std::vector<std::string>& args,
                 RunOptions options = RunOptions()) {
    options.cwd = dir_.path();
    return RunTool(tool, args, options);
  }
  TempDir dir_;
};

// Two records over the same bytes: entry 2's table offset is entry 1's.
std::string OverlappingArchive() {
  std::string archive = BuildArchive({{"TXT", 1, "shared bytes"}, {"TXT", 2, "other"}});
  const std::string first = archive.substr(EntryPosition(1) + 8, 4);
  archive.replace(EntryPosition(2) + 8, 4, first);
  return archive;
}

TEST_F(HostileInputTest, TypeCodesNeverTakeExtractedFilesOutOfTheirDirectory) {
  WriteFile(dir_ / "a.qrv", BuildArchive({{"/rc", 1, "escaped"}, {".", 2, "dot"}}));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  ASSERT_EQ(MakeDirectory(dir_ / "elsewhere"), 0);
#ifndef _WIN32
  // A planted link that a raw "/rc" would have led through.
  ASSERT_EQ(symlink("../elsewhere", (dir_ / "out/a001-0001.").c_str()), 0);
#endif
  ToolResult r = Run("qrvunpack", {"-v", "-d", "out", "a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "File: a.qrv\n"
            "Writing resource file out/a001-0001.%2Frc\n"
            "Writing resource file out/a002-0002.%2E\n");
  EXPECT_EQ(ReadFile(dir_ / "out/a001-0001.%2Frc"), "escaped");
  EXPECT_EQ(ListDir(dir_ / "elsewhere"), std::vector<std::string>());
}

// The bytes that Windows forbids in names, or strips from their ends, are
// escaped on every system, so one archive gives the same names everywhere,
// but for '*': POSIX names hold it, and only Windows escapes it.
TEST_F(HostileInputTest, NamesFromTypeCodesAreTheSameOnEverySystem) {
#ifdef _WIN32
  const std::string star = "%2A";
#else
  const std::string star = "*";
#endif
  WriteFile(dir_ / "a.qrv", BuildArchive({{"\\..", 1, "1"},
                                           {":*?", 2, "2"},
                                           {"\"<>|", 3, "3"},
                                           {"ab ", 4, "4"},
                                           {"\xc3\xa9", 5, "5"}}));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  ToolResult r = Run("qrvunpack", {"-v", "-d", "out", "a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "File: a.qrv\n"
            "Writing resource file out/a001-0001.%5C%2E%2E\n"
            "Writing resource file out/a002-0002.%3A" + star + "%3F\n"
            "Writing resource file out/a003-0003.%22%3C%3E%7C\n"
            "Writing resource file out/a004-0004.ab%20\n"
            "Writing resource file out/a005-0005.%C3%A9\n");
  EXPECT_EQ(ListDir(dir_ / "out"),
            (std::vector<std::string>{"a001-0001.%5C%2E%2E", "a002-0002.%3A" + star + "%3F",
                                      "a003-0003.%22%3C%3E%7C", "a004-0004.ab%20",
                                      "a005-0005.%C3%A9"}));
}

// The uncertain type *** goes out as .*** where names can hold '*' and as
// .%2A%2A%2A on Windows; qrvpack takes either spelling back as ***.
TEST_F(HostileInputTest, TheUncertainTypeComesBackFromEitherSpelling) {
#ifdef _WIN32
  const std::string extracted = "a001-0001.%2A%2A%2A";
#else
  const std::string extracted = "a001-0001.***";
#endif
  WriteFile(dir_ / "a.qrv", BuildArchive({{"***", 1, "uncertain"}}));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  ToolResult r = Run("qrvunpack", {"-v", "-d", "out", "a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "File: a.qrv\nWriting resource file out/" + extracted + "\n");
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>{extracted});

  WriteFile(dir_ / "escaped.%2a%2A%2a", "escaped");
  r = Run("qrvpack", {"-hid", "1", "b.qrv", "out/" + extracted, "escaped.%2a%2A%2a"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  ASSERT_EQ(MakeDirectory(dir_ / "again"), 0);
  r = Run("qrvunpack", {"-t", "***", "-d", "again", "b.qrv"});
  EXPECT_EQ(r.status, 0);
  const std::string stars = extracted.substr(extracted.find('.'));
  EXPECT_EQ(ListDir(dir_ / "again"),
            (std::vector<std::string>{"b001-0001" + stars, "b002-0002" + stars}));
  EXPECT_EQ(ReadFile(dir_ / ("again/b001-0001" + stars)), "uncertain");
  EXPECT_EQ(ReadFile(dir_ / ("again/b002-0002" + stars)), "escaped");
}

// The base name of the extracted files is taken after the last directory
// separator: '/' everywhere, '\\' too on Windows; elsewhere a backslash is
// a byte of the name like any other.
TEST_F(HostileInputTest, BaseNameAfterTheLastSeparator) {
  ASSERT_EQ(MakeDirectory(dir_ / "sub"), 0);
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  WriteFile(dir_ / "sub/a.qrv", BuildArchive({{"TXT", 1, "x"}}));
#ifdef _WIN32
  const std::string archive = "sub\\a.qrv";
  const std::string base = "a";
#else
  WriteFile(dir_ / "sub\\a.qrv", BuildArchive({{"TXT", 1, "x"}}));
  const std::string archive = "sub\\a.qrv";
  const std::string base = "sub\\a";
#endif
  ToolResult r = Run("qrvunpack", {"-d", "out", archive});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ListDir(dir_ / "out"), std::vector<std::string>{base + "001-0001.txt"});
  r = Run("qrvunpack", {"-d", "out", "-!", "sub/a.qrv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / "out/a001-0001.txt"), "x");
}

// Archive and directory names beyond ASCII, as UTF-8 on every system: on
// Windows they pass through the UTF-16 command line and file system calls.
TEST_F(HostileInputTest, NamesBeyondAsciiAreKept) {
  const std::string archive = "d\xc3\xa9j\xc3\xa0 vu \xe6\x97\xa5\xe6\x9c\xac.qrv";
  const std::string out = "\xc3\xa9t\xc3\xa9";
  WriteFile(dir_ / archive, BuildArchive({{"TXT", 1, "one"}, {"ZGI", 2, "two"}}));
  ASSERT_EQ(MakeDirectory(dir_ / out), 0);
  ToolResult r = Run("qrvunpack", {"-d", out, archive});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, PlatformLine());
  const std::string base = "d\xc3\xa9j\xc3\xa0 vu \xe6\x97\xa5\xe6\x9c\xac";
  EXPECT_EQ(ListDir(dir_ / out), (std::vector<std::string>{base + "001-0001.txt", base + "002-0002.zgi"}));
  EXPECT_EQ(ReadFile(dir_ / (out + "/" + base + "001-0001.txt")), "one");
  r = Run("qrvdir", {archive});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "File: " + archive);
  // Packed again from the extracted files, under a name of the same kind.
  r = Run("qrvpack", {out + "/\xc3\xbc.qrv", out + "/" + base + "001-0001.txt"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir_ / (out + "/\xc3\xbc.qrv")), BuildArchive({{"TXT", 18000, "one"}}));
}

// Control bytes from a file are shown escaped on a terminal and pass
// unchanged to files and pipes.
TEST_F(HostileInputTest, ControlBytesReachATerminalOnlyEscaped) {
  QRV_POSIX_ONLY("a pseudo-terminal");
  const std::string reset = "\x1b" "c";
  WriteFile(dir_ / "a.qrv", BuildArchive({{reset, 1, "x"}, {"\x1b[8", 2, "y"}}));
  WriteFile(dir_ / "e\x1b[8m.zgi", BuildZGI(ZGIWorkedExample()));
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::string raw;    // a substring of the output to a file
    std::string shown;  // the same on a terminal
  } cases[] = {
      {"qrvdir", {"a.qrv"}, reset + "          $00000001", "\\033c          $00000001"},
      {"qrvdir", {"a.qrv"}, "\x1b[8 ", "\\033[8 "},
      {"zgidump", {"e\x1b[8m.zgi"}, "File: e\x1b[8m.zgi\n", "File: e\\033[8m.zgi\n"},
      {"zgiconv", {"-o", "x.pam", "nowhere\x07.zgi"}, "input file nowhere\x07.zgi\n",
       "input file nowhere\\007.zgi\n"},
      {"qrvunpack", {"-\x1b[8m"}, "option -\x1b[8m;", "option -\\033[8m;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    RunOptions combined;
    combined.combined = true;
    ToolResult file = Run(c.tool, c.args, combined);
    EXPECT_NE(file.out.find(c.raw), std::string::npos) << file.out;
    RunOptions terminal;
    terminal.terminal = true;
    ToolResult shown = Run(c.tool, c.args, terminal);
    EXPECT_EQ(shown.status, file.status);
    EXPECT_NE(shown.out.find(c.shown), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x07'), std::string::npos) << shown.out;
  }
}

TEST_F(HostileInputTest, OverlappingRecordsAreRefusedUnlessAllowed) {
  WriteFile(dir_ / "o.qrv", OverlappingArchive());
  WriteFile(dir_ / "fine.qrv", BuildArchive({{"TXT", 3, "fine"}}));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  const std::string refusal = "Records 1 and 2 of o.qrv overlap; nothing extracted (-overlap allows it).\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::vector<std::string> files;
  } cases[] = {
      {{"-d", "out", "o.qrv", "fine.qrv"}, 1, refusal, {}},
      {{"-d", "out", "-t", "TXT", "o.qrv"}, 1, refusal, {}},
      {{"-d", "out", "-1", "TXT", "3", "o.qrv", "fine.qrv"}, 1, refusal, {"fine001-0003.txt"}},
      // Entry 2 reads entry 1's record: its checks warn, and it takes its
      // own length of the bytes.
      {{"-d", "out", "-!", "-overlap", "o.qrv"}, 0,
       "Resource 2 ID (1) does not match expected ID 2\n"
       "Resource 2 size (40) does not match expected size 33\n",
       {"fine001-0003.txt", "o001-0001.txt", "o002-0002.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    ToolResult r = Run("qrvunpack", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    EXPECT_EQ(ListDir(dir_ / "out"), c.files);
  }
  EXPECT_EQ(ReadFile(dir_ / "out/o001-0001.txt"), "shared bytes");
  EXPECT_EQ(ReadFile(dir_ / "out/o002-0002.txt"), "share");

  ToolResult listing = Run("qrvdir", {"o.qrv"});
  EXPECT_EQ(listing.status, 0);
  EXPECT_EQ(listing.err, PlatformLine() + "Warning: records 1 and 2 of o.qrv overlap.\n");
  EXPECT_NE(listing.out.find("$00000002"), std::string::npos);
}

// A report that cannot be written is a failure, said once, with each tool's
// own status.
TEST_F(HostileInputTest, UnwritableReportsEndWithTheirOwnStatus) {
  WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "text"}}));
  WriteFile(dir_ / "a.zgi", BuildZGI(ZGIWorkedExample()));
  WriteFile(dir_ / "a.pam", PAMImage(1, 1, "a", Bytes({1, 2, 3, 255})));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"qrvdir", {"a.qrv"}, 1},
      {"qrvunpack", {"-v", "-d", "out", "a.qrv"}, 2},
      {"zgidump", {"-i", "a.zgi"}, 3},
      {"qrvpack", {"-v", "new.qrv", "a.pam"}, 9},
      {"zgienc", {"-v", "-d", "out", "a.pam"}, 1},
      {"qrvedit", {"-v", "-o", "e.qrv", "a.qrv", "-d", "TXT", "1"}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    RunOptions full;
    full.stdoutPath = kFullDevice;
    ToolResult r = Run(c.tool, c.args, full);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, PlatformLine() + "Error writing standard output.\n");
  }
  // The files themselves were written: only the report was lost.
  EXPECT_EQ(ReadFile(dir_ / "out/a001-0001.txt"), "text");
  EXPECT_TRUE(FileExists(dir_ / "new.qrv"));
}

// A FIFO under an output name neither hangs the existence test nor is
// written into: it counts as an existing file, and -! replaces it.
TEST_F(HostileInputTest, PipesUnderOutputNamesNeverBlock) {
  QRV_POSIX_ONLY("FIFOs");
  WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "text"}}));
  WriteFile(dir_ / "a.pam", PAMImage(1, 1, "a", Bytes({1, 2, 3, 255})));
  ASSERT_EQ(mkfifo((dir_ / "a001-0001.txt").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((dir_ / "a.zgi").c_str(), 0644), 0);
  ToolResult unpack = Run("qrvunpack", {"a.qrv"});
  EXPECT_EQ(unpack.status, 1);
  EXPECT_EQ(unpack.err, PlatformLine() + "Output file a001-0001.txt already exists!\n");
  ToolResult encode = Run("zgienc", {"a.pam"});
  EXPECT_EQ(encode.status, 1);
  EXPECT_EQ(encode.err, PlatformLine() + "Output file a.zgi already exists!\n");

  EXPECT_EQ(Run("qrvunpack", {"-!", "a.qrv"}).status, 0);
  EXPECT_EQ(Run("zgienc", {"-!", "a.pam"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / "a001-0001.txt"), "text");
  struct stat st;
  ASSERT_EQ(lstat((dir_ / "a.zgi").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// Replacing works for every name the system allows, however long.
TEST_F(HostileInputTest, LongNamesCanBeReplaced) {
  const std::string base(240, 'n');
  WriteFile(dir_ / (base + ".qrv"), BuildArchive({{"TXT", 1, "new"}}));
  const std::string extracted = base + "001-0001.txt";
  ASSERT_EQ(extracted.size(), 252u);
  WriteFile(dir_ / extracted, "old");
  WriteFile(dir_ / (base + ".pam"), PAMImage(1, 1, "a", Bytes({1, 2, 3, 255})));
  WriteFile(dir_ / (base + "xxxxxxxxxx.qrv"), "old");
  EXPECT_EQ(Run("qrvunpack", {"-!", base + ".qrv"}).status, 0);
  EXPECT_EQ(ReadFile(dir_ / extracted), "new");
  EXPECT_EQ(Run("qrvpack", {"-!", base + "xxxxxxxxxx.qrv", base + ".pam"}).status, 0);
  EXPECT_NE(ReadFile(dir_ / (base + "xxxxxxxxxx.qrv")), "old");
}

// zgiconv -o onto one of its inputs (a mistyped zgiconv -o *.zgi) is refused
// and the input stays as it was.
TEST_F(HostileInputTest, ZgiconvRefusesToWriteOverItsInput) {
  QRV_POSIX_ONLY("symbolic links");
  const std::string image = BuildZGI(ZGIWorkedExample());
  WriteFile(dir_ / "a.zgi", image);
  WriteFile(dir_ / "b.zgi", image);
  ASSERT_EQ(symlink("a.zgi", (dir_ / "alias.zgi").c_str()), 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", "a.zgi", "a.zgi"},
        std::vector<std::string>{"-o", "a.zgi", "b.zgi", "alias.zgi"}}) {
    ToolResult r = Run("zgiconv", args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, PlatformLine() + "Output file a.zgi is the input file " + args.back() +
                         "\nError writing output file a.zgi\n");
    EXPECT_EQ(ReadFile(dir_ / "a.zgi"), image);
  }
}

// Every tool decides about an existing file that cannot be opened for
// writing as opening it would: all replace it, or all refuse.
TEST_F(HostileInputTest, ReadOnlyFilesAreTreatedAlikeByEveryTool) {
  WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "text"}}));
  WriteFile(dir_ / "a.zgi", BuildZGI(ZGIWorkedExample()));
  WriteFile(dir_ / "a.pam", PAMImage(1, 1, "a", Bytes({1, 2, 3, 255})));
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  const std::vector<std::string> outputs = {"out/a001-0001.txt", "out/a.zgi", "out/p.qrv",
                                            "out/c.pam"};
  for (const std::string& name : outputs) {
    WriteFile(dir_ / name, "read-only");
    chmod((dir_ / name).c_str(), 0444);
  }
  // As root, permissions do not stop a write on POSIX systems; on Windows
  // the read-only attribute stops every writer.
  const bool writable = access((dir_ / outputs[0]).c_str(), W_OK) == 0;
  const int statuses[] = {
      Run("qrvunpack", {"-!", "-d", "out", "a.qrv"}).status,
      Run("zgienc", {"-!", "-d", "out", "a.pam"}).status,
      Run("qrvpack", {"-!", "out/p.qrv", "a.pam"}).status,
      Run("zgiconv", {"-o", "out/c.pam", "a.zgi"}).status,
  };
  const int refused[] = {1, 1, 6, 2};
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(outputs[i]);
    EXPECT_EQ(statuses[i], writable ? 0 : refused[i]);
    EXPECT_EQ(ReadFile(dir_ / outputs[i]) == "read-only", !writable);
  }
}

// True once process `pid` holds a file open in `dir` that has no name yet
// (the unfinished output), waiting at most a few seconds.
bool HoldsUnnamedFileIn(int pid, const std::string& dir) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string& fd : ListDir(fds)) {
      char target[4096];
      const ssize_t n = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string link(target, static_cast<size_t>(n));
      if (link.rfind(dir + "/", 0) == 0 && link.find("(deleted)") != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A picture whose trace (zgiconv -v) is some 200 KB, more than a pipe holds.
std::string SlowTraceZGI() {
  ZGIFixture slow;
  slow.palette = {0x7C00};
  slow.width = 64;
  slow.height = 300;
  slow.offsetY = 300;
  for (int row = 0; row < 300; ++row) slow.rowData += ZGIRow(std::string(10, '\0'));
  return BuildZGI(slow);
}

// An interruption while an existing file is being replaced leaves the old
// file and nothing else, and the tool ends as the signal ends it. The tool
// is stopped while its trace waits for room in a pipe that nobody reads,
// its output half made.
TEST_F(HostileInputTest, InterruptedReplacementLeavesNothingBehind) {
  QRV_POSIX_ONLY("FIFOs");
  WriteFile(dir_ / "a.zgi", BuildZGI(ZGIWorkedExample()));
  WriteFile(dir_ / "slow.zgi", SlowTraceZGI());
  WriteFile(dir_ / "old.pam", "old picture");
  ASSERT_EQ(mkfifo((dir_ / "trace").c_str(), 0644), 0);
  // Held open for reading, so that the tool's standard error opens at once.
  const int reader = open((dir_ / "trace").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int pid =
        StartTool("zgiconv", {"-o", "old.pam", "a.zgi", "-v", "slow.zgi"}, dir_.path(), dir_ / "trace");
    EXPECT_TRUE(HoldsUnnamedFileIn(pid, dir_.path()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // on to the full pipe
    kill(pid, signal);
    EXPECT_EQ(WaitTool(pid), 128 + signal);
    EXPECT_EQ(ReadFile(dir_ / "old.pam"), "old picture");
    EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.zgi", "old.pam", "slow.zgi", "trace"}));
    char drain[4096];
    while (read(reader, drain, sizeof drain) > 0) {
    }
  }
  close(reader);
}

#ifdef _WIN32
// The same on Windows: Ctrl-Break, sent through the console that the test
// shares with the tool, while the tool's trace waits for room in a named
// pipe that nobody reads, its output half made. The unfinished file goes,
// the old one stays, and the tool ends as the system ends it.
TEST_F(HostileInputTest, CtrlBreakLeavesNothingBehind) {
  // A console to share with the tool: the test's own, or a new one. Wine
  // started without a terminal gives neither.
  if (GetConsoleWindow() == nullptr && !AllocConsole()) GTEST_SKIP() << "no console to share";
  WriteFile(dir_ / "a.zgi", BuildZGI(ZGIWorkedExample()));
  WriteFile(dir_ / "slow.zgi", SlowTraceZGI());
  WriteFile(dir_ / "old.pam", "old picture");
  const std::string pipe = "\\\\.\\pipe\\qrvtest-" + std::to_string(GetCurrentProcessId());
  const HANDLE trace =
      CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(trace, INVALID_HANDLE_VALUE);
  const int pid = StartTool("zgiconv", {"-o", "old.pam", "a.zgi", "-v", "slow.zgi"}, dir_.path(), pipe);
  bool halfMade = false;  // the temporary file beside old.pam is there
  for (int attempt = 0; attempt < 1000 && !halfMade; ++attempt) {
    halfMade = ListDir(dir_.path()).size() == 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(halfMade);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // on to the full pipe
  if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid))) {
    TerminateProcess(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)), 1);
    WaitTool(pid);
    CloseHandle(trace);
    GTEST_SKIP() << "no console shared with the tool to send Ctrl-Break through";
  }
  EXPECT_EQ(static_cast<unsigned>(WaitTool(pid)), 0xC000013Au);  // STATUS_CONTROL_C_EXIT
  CloseHandle(trace);
  EXPECT_EQ(ReadFile(dir_ / "old.pam"), "old picture");
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.zgi", "old.pam", "slow.zgi"}));
}
#endif

}  // namespace

#ifdef O_NONBLOCK
constexpr int kOpenWithoutWaiting = O_NONBLOCK;
#else
constexpr int kOpenWithoutWaiting = 0;  // not reached: the test needs FIFOs
#endif

// A FIFO named like an archive (a tar file may carry one) is refused at
// once by the archive tools, with the status of an input they could not
// handle, and the run goes on. So that a tool that waits on the FIFO fails
// here instead of hanging, a writer opens and closes it while the tool runs.
TEST_F(HostileInputTest, FifosAsArchivesNeverHang) {
  QRV_POSIX_ONLY("FIFOs");
  WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "text"}}));
  ASSERT_EQ(mkfifo((dir_ / "x.qrv").c_str(), 0644), 0);
  const std::string refusal = "Input file x.qrv is not a regular file.\n";
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // after the platform line
  } cases[] = {
      {"qrvdir", {"x.qrv"}, 10, "File: x.qrv\n", refusal},
      {"qrvdir",
       {"-j", "x.qrv"},
       10,
       "{\"format\": 1, \"archives\": [\n"
       "  {\"name\": \"x.qrv\", \"error\": \"Input file x.qrv is not a regular file.\"}\n"
       "]}\n",
       refusal},
      {"qrvunpack", {"-d", "out", "x.qrv", "a.qrv"}, 10, "File: x.qrv\nFile: a.qrv\n", refusal},
      {"qrvunpack", {"-d", "out", "-1", "TXT", "1", "a.qrv", "x.qrv"}, 10,
       "File: a.qrv\nFile: x.qrv\n", refusal},
      {"qrvedit", {"x.qrv", "-d", "TXT", "1"}, 1, "", refusal},
      {"qrvedit", {"a.qrv", "-a", "TXT", "2", "x.qrv"}, 3, "", refusal},
  };
  ASSERT_EQ(MakeDirectory(dir_ / "out"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.front());
    std::atomic<bool> done(false);
    std::thread writer([&] {
      while (!done) {
        const int fd = open((dir_ / "x.qrv").c_str(), O_WRONLY | kOpenWithoutWaiting);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    ToolResult r = Run(c.tool, c.args);
    done = true;
    writer.join();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, PlatformLine() + c.err);
    const std::vector<std::string> written =
        c.tool == "qrvunpack" ? std::vector<std::string>{"a001-0001.txt"} : std::vector<std::string>{};
    EXPECT_EQ(ListDir(dir_ / "out"), written);
    for (const std::string& f : written) std::remove((dir_ / ("out/" + f)).c_str());
  }
  EXPECT_EQ(ReadFile(dir_ / "a.qrv"), BuildArchive({{"TXT", 1, "text"}}));
}
