// Stand-ins for the POSIX calls of tests that are skipped on Windows.
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "posix_only.h"

namespace {

// Fails the way the real POSIX calls do: errno is set to ENOSYS and -1 is returned.
int Unsupported() {
  errno = ENOSYS;
  return -1;
}

}  // namespace

int symlink(const char*, const char*) { return Unsupported(); }
int link(const char*, const char*) { return Unsupported(); }
int chown(const char*, unsigned, unsigned) { return Unsupported(); }
int mkfifo(const char*, unsigned) { return Unsupported(); }
ssize_t readlink(const char*, char*, size_t) { return Unsupported(); }
int kill(int, int) { return Unsupported(); }
// lstat falls back to stat; S_ISLNK is defined as 0 in posix_only.h, so no result is ever taken
// for a link.
int lstat(const char* path, struct stat* status) { return stat(path, status); }
// A fixed non-zero id.
unsigned geteuid() { return 1000; }
int fork() { return Unsupported(); }
FILE* open_memstream(char**, size_t*) {
  errno = ENOSYS;
  return nullptr;
}
int waitpid(int, int*, int) { return Unsupported(); }
// _pipe with a 64 KiB buffer (1 << 16) in binary mode, so the bytes pass through without newline
// translation.
int pipe(int fds[2]) { return _pipe(fds, 1 << 16, _O_BINARY); }
