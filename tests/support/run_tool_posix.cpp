// Starting programs on POSIX systems: fork, redirect, exec.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "run_tool_system.h"

namespace {

// The pointers point into the strings of `words`, so `words` must outlive argv and must not change
// while argv is in use; callers pass a copy because execvp takes non-const char*.
std::vector<char*> Arguments(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return argv;
}

// Follows the shell convention: a normal exit gives the exit code as it is, and a signal gives 128
// plus the signal number, so SIGKILL (9) gives 137.
int StatusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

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
    // In the child, exit code 126 means it could not set itself up, here a failed chdir, and 127
    // that execvp failed.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    close(master);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent closes its slave end so that, once the tool has closed its own copies, read on the
  // master fails with EIO instead of blocking.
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
  // waitpid is retried until it reaps the child, so an interrupted wait does not lose the status.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  result.status = StatusOf(wstatus);
  return result;
}

}  // namespace

ToolResult RunProcessOnTerminal(const std::vector<std::string>& words,
                                const RunOptions& options) {
  // A mutable copy, because Arguments hands out non-const pointers into the strings.
  std::vector<std::string> copy = words;
  std::vector<char*> argv = Arguments(copy);
  return RunOnTerminal(argv, options);
}

int RunProcess(const std::vector<std::string>& words, const RunOptions& options,
               const std::string& outPath, const std::string& errPath) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv = Arguments(copy);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // These files are opened after chdir, so relative stdinPath, outPath and errPath are resolved
    // against options.cwd.
    int in = open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = options.combined ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failure to open any of the three files exits with 126 before exec, and RunProcess returns
    // that status.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.fileSizeLimit >= 0) {
      // The tools themselves must keep the signal from killing them.
      signal(SIGXFSZ, SIG_DFL);
      struct rlimit limit;
      // The soft and hard limits are set equal, so an unprivileged tool cannot raise its own
      // limit.
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.fileSizeLimit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // execvp searches PATH when argv[0] has no slash, as for a bare program name given to
    // RunCommand.
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return StatusOf(wstatus);
}

int StartProcess(const std::vector<std::string>& words, const std::string& cwd,
                 const std::string& errPath) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv = Arguments(copy);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Unlike RunProcess, chdir is always called here: an empty cwd makes it fail, and the child
    // exits with 126.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    // With no errPath, stderr shares the /dev/null descriptor with stdin and stdout, which is why
    // it is opened read-write.
    int err = errPath.empty() ? null : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The caller must pass this pid to WaitProcess, which reaps the child and turns its status into
  // the shell form.
  return pid;
}

int WaitProcess(int pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return StatusOf(wstatus);
}

std::string ProgramPath(const std::string& directory, const std::string& tool) {
  // No extension is added here, unlike the Windows version, which appends ".exe".
  return directory + "/" + tool;
}
