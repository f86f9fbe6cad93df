// Non-blocking questions about paths, on POSIX systems.
#include "file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
// from becoming the controlling one; only whether the open succeeds counts.
bool QRVCanOpenForReading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool QRVIsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool QRVSameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool QRVExistingFileRefusesWriting(const std::string& path) {
  struct stat st;
  // A missing or non-regular path gives false, so only an existing regular file that refuses the
  // open for writing gives true.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  close(fd);
  return false;
}

bool QRVNameTaken(const std::string& path, QRVNamePolicy policy) {
  struct stat st;
  // Nothing there at all: the common case costs one call.
  if (lstat(path.c_str(), &st) != 0) return false;
  // lstat does not follow links, so a dangling link made from an archive still counts as taken,
  // while under the user's policy it fails to open and counts as free.
  if (policy == QRVNamePolicy::kMadeName && S_ISLNK(st.st_mode)) return true;
  return QRVCanOpenForReading(path);
}

bool QRVStreamsShareAFile(FILE* a, FILE* b) {
  struct stat sa;
  struct stat sb;
  const int fa = fileno(a);
  const int fb = fileno(b);
  // Matching device and inode catch both streams sent to one file or pipe; a stream without a
  // descriptor gives false.
  return fa >= 0 && fb >= 0 && fstat(fa, &sa) == 0 && fstat(fb, &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool QRVIsTerminal(FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}
