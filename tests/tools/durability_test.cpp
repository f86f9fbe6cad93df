// Replacements survive a power cut: each tool is run under strace, and the
// order of its calls must show every replacing file's data on disk before
// the file takes its final name (flushed itself, or written back and then
// committed by a later flush of its batch), and the directory flushed after. New files
// are not flushed at all (nothing older is at stake).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "files.h"
#include "posix_only.h"
#include "run_tool.h"
#include "zgi_builder.h"

namespace {

const char kStrace[] = "/usr/bin/strace";

struct Call {
  std::string name;
  std::string args;                  // the arguments as strace shows them
  std::vector<std::string> strings;  // the quoted arguments
  long firstNumber = -1;             // the first argument when it is a number
  long result = -1;
};

// One call a line, as strace -f -qq writes them ("PID name(args) = result").
std::vector<Call> ParseTrace(const std::string& text) {
  static const std::regex line(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+))");
  static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
  std::vector<Call> calls;
  std::istringstream stream(text);
  std::string text_line;
  while (std::getline(stream, text_line)) {
    std::smatch m;
    if (!std::regex_search(text_line, m, line)) continue;
    Call call;
    call.name = m[1];
    const std::string args = m[2];
    call.args = args;
    call.result = std::stol(m[3]);
    for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted);
         it != std::sregex_iterator(); ++it)
      call.strings.push_back((*it)[1]);
    if (!args.empty() && isdigit(static_cast<unsigned char>(args[0]))) call.firstNumber = std::stol(args);
    calls.push_back(call);
  }
  return calls;
}

struct Order {
  std::set<std::string> flushedBeforeNaming;  // final names whose data were on disk first
  std::set<std::string> named;                // every final name taken by a rename
  bool directoryFlushedAfterLastRename = false;
  int dataFlushes = 0;
};

// Follows descriptors through the trace: an unnamed file is linked to a
// temporary name from /proc/self/fd/N and renamed onto its final name.
Order Analyse(const std::vector<Call>& calls) {
  Order order;
  std::map<long, bool> flushed;             // descriptor -> data flushed
  std::map<long, size_t> waited;            // descriptor -> when its write-back was awaited
  size_t lastFlush = 0;                     // when a flush last committed the file system
  size_t now = 0;
  std::map<std::string, long> temporaries;  // temporary name -> descriptor
  std::set<long> directories;  // descriptors open on a directory
  bool renamed = false;
  for (const Call& call : calls) {
    ++now;
    if (call.result < 0) continue;
    if (call.name == "openat" || call.name == "open") {
      flushed[call.result] = false;
      waited.erase(call.result);
      directories.erase(call.result);
      if (call.args.find("O_DIRECTORY") != std::string::npos) directories.insert(call.result);
    } else if (call.name == "sync_file_range" &&
               call.args.find("SYNC_FILE_RANGE_WAIT_AFTER") != std::string::npos) {
      waited[call.firstNumber] = now;
    } else if (call.name == "fdatasync" || call.name == "fsync") {
      flushed[call.firstNumber] = true;
      lastFlush = now;
      ++order.dataFlushes;
      if (renamed && directories.count(call.firstNumber) != 0) order.directoryFlushedAfterLastRename = true;
    } else if (call.name == "linkat" && call.strings.size() == 2 &&
               call.strings[0].rfind("/proc/self/fd/", 0) == 0) {
      temporaries[call.strings[1]] = std::stol(call.strings[0].substr(14));
    } else if (call.name.rfind("rename", 0) == 0 && call.strings.size() == 2) {
      order.named.insert(call.strings[1]);
      // On disk: flushed itself, or written back and then committed by a
      // later flush of the same batch.
      const auto temporary = temporaries.find(call.strings[0]);
      if (temporary != temporaries.end()) {
        const long fd = temporary->second;
        const auto wait = waited.find(fd);
        if (flushed[fd] || (wait != waited.end() && lastFlush > wait->second))
          order.flushedBeforeNaming.insert(call.strings[1]);
      }
      renamed = true;
      order.directoryFlushedAfterLastRename = false;
    }
  }
  return order;
}

class DurabilityTest : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    if (RunsUnderEmulator()) GTEST_SKIP() << "the tools run under an emulator";
  }
  // Runs `tool` under strace in the scratch directory; returns the trace.
  std::vector<Call> Trace(const std::string& tool, std::vector<std::string> args) {
    // A leak check cannot run under a tracer: a sanitizer build's tools do
    // without it here.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";
    std::vector<std::string> words = {"-f", "-qq", "-o", dir_ / "trace", "-E", noLeakCheck,
                                      "-e", "trace=open,openat,sync_file_range,fdatasync,fsync,linkat,rename,renameat,renameat2",
                                      ToolPath(tool)};
    words.insert(words.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = dir_.path();
    ToolResult r = RunCommand(kStrace, words, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return ParseTrace(ReadFile(dir_ / "trace"));
  }
  TempDir dir_;
};

TEST_F(DurabilityTest, ReplacementsAreFlushedBeforeTheyTakeTheirNames) {
  QRV_POSIX_ONLY("strace, which follows the system calls");
  WriteFile(dir_ / "a.qrv", BuildArchive({{"TXT", 1, "one"}, {"TXT", 2, "two"}, {"LVL", 3, "x"}}));
  WriteFile(dir_ / "w.zgi", BuildZGI(ZGIWorkedExample()));
  WriteFile(dir_ / "a.pam", PAMImage(1, 1, "a", Bytes({1, 2, 3, 255})));
  struct Case {
    std::string tool;
    std::vector<std::string> args;
    std::set<std::string> names;
  } cases[] = {
      {"qrvunpack", {"-!", "a.qrv"}, {"a001-0001.txt", "a002-0002.txt", "a003-0003.lvl"}},
      {"qrvpack", {"-!", "p.qrv", "a.pam"}, {"p.qrv"}},
      {"zgienc", {"-!", "a.pam"}, {"a.zgi"}},
      {"zgiconv", {"-o", "c.pam", "w.zgi"}, {"c.pam"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    // New files: no flush, whatever the tool.
    const Order first = Analyse(Trace(c.tool, c.args));
    EXPECT_EQ(first.dataFlushes, 0);
    // The same run again replaces every file.
    const Order again = Analyse(Trace(c.tool, c.args));
    std::set<std::string> names;
    for (const std::string& name : again.named)
      names.insert(name.rfind(dir_.path() + "/", 0) == 0 ? name.substr(dir_.path().size() + 1) : name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(again.flushedBeforeNaming, again.named);
    EXPECT_TRUE(again.directoryFlushedAfterLastRename);
  }
}

}  // namespace
