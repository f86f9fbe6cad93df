#include "run_tool.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

namespace {

// Runs the tool with standard output and error on a new pseudo-terminal
// that passes bytes through unchanged; returns what it showed.
ToolResult RunOnTerminal(std::vector<char*>& argv, const RunOptions& options) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  struct termios mode;
  tcgetattr(slave, &mode);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // no CR before each LF
  tcsetattr(slave, TCSANOW, &mode);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(slave);
  ToolResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) result.out.append(buffer, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the tool has closed the terminal
  }
  close(master);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

}  // namespace

namespace {

ToolResult RunWords(std::vector<std::string> words, const std::string& tool,
                    const RunOptions& options) {
  TempDir capture;
  const std::string outPath =
      options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
  const std::string errPath = capture / "stderr";

  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  if (options.terminal) return RunOnTerminal(argv, options);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    int in = open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = options.combined ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.fileSizeLimit >= 0) {
      // The tools themselves must keep the signal from killing them.
      signal(SIGXFSZ, SIG_DFL);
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

}  // namespace

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options) {
  std::vector<std::string> words = EmulatorPrefix();
  words.push_back(ToolPath(tool));
  words.insert(words.end(), args.begin(), args.end());
  return RunWords(words, tool, options);
}

ToolResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  return RunWords(words, program, options);
}

bool RunsUnderEmulator() { return !EmulatorPrefix().empty(); }

int StartTool(const std::string& tool, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& errPath) {
  std::vector<std::string> words = EmulatorPrefix();
  words.push_back(ToolPath(tool));
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    int err = errPath.empty() ? null : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitTool(int pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}
