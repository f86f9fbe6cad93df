#include "run_tool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "archive.h"
#include "files.h"

namespace {

std::vector<std::string> EmulatorPrefix() {
  std::vector<std::string> words;
  std::string text = QRV_EMULATOR;
  std::stringstream stream(text);
  std::string word;
  while (std::getline(stream, word, ';'))
    if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

std::string ToolPath(const std::string& tool) { return std::string(QRV_TOOLS_DIR) + "/" + tool; }

std::string PlatformLine() {
  uint16_t probe = 0x0770;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first == 0x70 ? "Platform is little-endian.\n" : "Platform is big-endian.\n";
}

std::string VersionLine() { return std::string("QRV Utilities ") + QRV_UTIL_VERSION; }

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options) {
  TempDir capture;
  const std::string outPath =
      options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
  const std::string errPath = capture / "stderr";

  std::vector<std::string> words = EmulatorPrefix();
  words.push_back(ToolPath(tool));
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = options.combined ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ToolResult result;
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  if (options.stdoutPath.empty()) result.out = ReadFile(outPath);
  if (!options.combined) result.err = ReadFile(errPath);
  // In a sanitizer build a report from the tool fails the test, whatever the
  // test expects of the tool's status and output.
  const std::string& stream = options.combined ? result.out : result.err;
  for (const char* marker : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"})
    if (stream.find(marker) != std::string::npos)
      ADD_FAILURE() << "Sanitizer report from " << tool << ":\n" << stream;
  return result;
}
