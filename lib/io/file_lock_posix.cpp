// Locks and file identities on POSIX systems. Linux has locks that belong
// to an open file (not to the process, as fcntl's classic locks do, which
// another open in the same process would silently drop); systems without
// them use flock(), whose locks also belong to the open file.
#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_io.h"

bool QRVLockHeldThroughReplacement() { return true; }

QRVLockResult QRVGuardFile(const QRVFileIdentity&, QRVFileGuard& guard) {
  guard.held = nullptr;
  return QRVLockResult::kLocked;
}

void QRVReleaseFileGuard(QRVFileGuard& guard) { guard.held = nullptr; }

int QRVOpenRegularForLocking(const std::string& path, bool exclusive, bool& regular,
                             uint64_t& length) {
#ifdef F_OFD_SETLK
  if (exclusive) {
    // An exclusive lock of this kind needs a file open for writing. Whatever
    // keeps this open from succeeding (permissions, a read-only file system,
    // a directory) is left to the open for reading to find and report.
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st;
      if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        regular = true;
        length = static_cast<uint64_t>(st.st_size);
        return fd;
      }
      close(fd);
    }
  }
#else
  static_cast<void>(exclusive);
#endif
  return QRVOpenRegularForReading(path, regular, length);
}

QRVLockResult QRVLockFile(int fd, bool exclusive) {
#ifdef F_OFD_SETLK
  const int mode = fcntl(fd, F_GETFL);
  if (mode < 0) return QRVLockResult::kFailed;
  if ((mode & O_ACCMODE) == O_RDONLY) exclusive = false;
  struct flock lock = {};
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end, however long the file grows
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EACCES ? QRVLockResult::kBusy : QRVLockResult::kFailed;
  }
  return QRVLockResult::kLocked;
#else
  while (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? QRVLockResult::kBusy : QRVLockResult::kFailed;
  }
  return QRVLockResult::kLocked;
#endif
}

namespace {

void Identify(const struct stat& st, QRVFileIdentity& identity) {
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.file = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<int64_t>(st.st_size);
#if defined(__APPLE__)
  identity.modifiedSeconds = static_cast<int64_t>(st.st_mtimespec.tv_sec);
  identity.modifiedFraction = static_cast<int64_t>(st.st_mtimespec.tv_nsec);
#else
  identity.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  identity.modifiedFraction = static_cast<int64_t>(st.st_mtim.tv_nsec);
#endif
}

}  // namespace

bool QRVDescriptorIdentity(int fd, QRVFileIdentity& identity) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  Identify(st, identity);
  return true;
}

bool QRVPathIdentity(const std::string& path, QRVFileIdentity& identity) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  Identify(st, identity);
  return true;
}
