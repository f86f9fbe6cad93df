// Tests of what only POSIX systems have (symbolic links a user may make,
// FIFOs, devices such as /dev/full, permission bits, file-size and
// address-space limits, signals, pseudo-terminals, the outside programs
// that judge our output) start with QRV_POSIX_ONLY("what they need"):
// elsewhere they are skipped, with that reason in the skip message. So that
// they still compile there, the POSIX calls they make have stand-ins that
// fail (ENOSYS); pipe() is a real one.
//
// WebAssembly under Node (the Emscripten build) skips them too, and the
// tests of what it lacks besides (locks that exclude each other, threads,
// files of 4 GiB) start with QRV_NATIVE_ONLY("what they need").
#ifndef QRV_TEST_POSIX_ONLY_H
#define QRV_TEST_POSIX_ONLY_H

#include <gtest/gtest.h>

#ifdef __EMSCRIPTEN__
#define QRV_NATIVE_ONLY(reason) \
  GTEST_SKIP() << "needs " << reason << ", which WebAssembly under Node has not"
#else
#define QRV_NATIVE_ONLY(reason) static_cast<void>(0)
#endif

#if defined(__EMSCRIPTEN__)
#include <sys/wait.h>

#define QRV_POSIX_ONLY(reason) QRV_NATIVE_ONLY(reason)
#elif defined(_WIN32)
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

#define QRV_POSIX_ONLY(reason) GTEST_SKIP() << "needs " << reason << ", which Windows has not"

#define WIFEXITED(status) ((status) != -1)
#define WEXITSTATUS(status) (status)
#define WIFSIGNALED(status) 0
#define WTERMSIG(status) 0
#define S_ISLNK(mode) 0
#define SIGHUP 1
#define SIGKILL 9
#define SIGPIPE 13
#define SIGUSR1 10
#define SIGUSR2 12
#define SIGALRM 14
#define SIGXCPU 24
#define SIGVTALRM 26
#define SIGPROF 27
#define O_NONBLOCK 0
int symlink(const char* target, const char* path);
int link(const char* target, const char* path);
int chown(const char* path, unsigned owner, unsigned group);
int mkfifo(const char* path, unsigned mode);
ssize_t readlink(const char* path, char* buffer, size_t size);
int kill(int pid, int signal);
int lstat(const char* path, struct stat* status);
unsigned geteuid();
int pipe(int fds[2]);
int fork();
FILE* open_memstream(char** bytes, size_t* size);
int waitpid(int pid, int* status, int options);
#else
#include <sys/wait.h>

#define QRV_POSIX_ONLY(reason) static_cast<void>(0)
#endif

#endif
