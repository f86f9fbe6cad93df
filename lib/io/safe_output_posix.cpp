// The safe output's system calls on POSIX systems: unnamed files (O_TMPFILE,
// named through /proc), exclusive creation, renames and flushes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "safe_output_system.h"

namespace {

// Permission bits a replacement keeps: not set-user-ID or set-group-ID.
constexpr mode_t kKeptModeBits = 01777;

// Waits for the write-back of the file's data, started or not.
bool AwaitWriteBack(FILE* stream) {
#if defined(__linux__)
  return sync_file_range(fileno(stream), 0, 0,
                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                             SYNC_FILE_RANGE_WAIT_AFTER) == 0;
#else
  (void)stream;
  return true;
#endif
}

// The target replaces the regular file `st` describes.
void KeepWhatIsReplaced(const struct stat& st, QRVSafeTarget& target) {
  target.replaces = true;
  target.mode = st.st_mode;
  target.owner = st.st_uid;
  target.group = st.st_gid;
  target.links = st.st_nlink;
}

}  // namespace

bool QRVSafeNameFree(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool QRVSafeFindTarget(const std::string& path, QRVNamePolicy policy, QRVSafeTarget& target) {
  target = QRVSafeTarget();
  target.path = path;
  struct stat st;
  // Only a name that is not there is free: one too long for the file system,
  // or under something that is no directory, cannot be created.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISLNK(st.st_mode)) {
    // A made-up name replaces the link itself; a user's name follows it to
    // an existing file (a dangling link counts as a free name).
    if (policy == QRVNamePolicy::kUserName && stat(path.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return false;
        target.path = resolved;
        free(resolved);
        KeepWhatIsReplaced(st, target);
      } else {
        target.direct = true;
      }
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    KeepWhatIsReplaced(st, target);
  } else if (policy == QRVNamePolicy::kUserName) {
    target.direct = true;
  }
  return true;
}

std::string QRVSafeDirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

unsigned long QRVSafeProcessNumber() { return static_cast<unsigned long>(getpid()); }

FILE* QRVSafeCreateExclusive(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "wb");
  if (stream != nullptr) return stream;
  const int saved = errno;
  close(fd);
  unlink(name.c_str());
  errno = saved;
  return nullptr;
}

FILE* QRVSafeCreateUnnamed(const std::string& target, bool allowed) {
#ifdef O_TMPFILE
  if (!allowed) return nullptr;
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (!canName) return nullptr;
  int fd = open(QRVSafeDirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) close(fd);
  return stream;
#else
  (void)target;
  (void)allowed;
  return nullptr;
#endif
}

bool QRVSafeLinkUnnamed(FILE* stream, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream));
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool QRVSafeKeepOwnerAndMode(FILE* stream, const QRVSafeTarget& target) {
  const int fd = fileno(stream);
  const uid_t owner = static_cast<uid_t>(target.owner);
  const gid_t group = static_cast<gid_t>(target.group);
  // Run as root, an edit of another user's file leaves it theirs; others may
  // at least keep a group they belong to. The owner is set first: changing
  // it may clear the mode's special bits, which the mode then sets.
  if (fchown(fd, owner, group) != 0) fchown(fd, static_cast<uid_t>(-1), group);
  return fchmod(fd, static_cast<mode_t>(target.mode) & kKeptModeBits) == 0;
}

bool QRVSafeRenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
#if defined(__EMSCRIPTEN__)
  // No hard links in Emscripten's file systems. Its in-memory one belongs to
  // this process's one thread, so the name cannot be taken between the look
  // and the rename.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return rename(from.c_str(), to.c_str()) == 0;
#else
  // No atomic no-replace rename here: a hard link fails on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
#endif
}

bool QRVSafeRenameReplacing(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0;
}

void QRVSafeRemove(const std::string& name) { unlink(name.c_str()); }

void QRVSafeStartWriteBack(FILE* stream) {
#if defined(__linux__)
  sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)stream;
#endif
}

// Once write-back has run, this costs little more than one commit of the
// file system's journal, which files flushed together share.
bool QRVSafeFlushData(FILE* stream) {
  AwaitWriteBack(stream);
  return fdatasync(fileno(stream)) == 0;
}

// Each file's write-back (started when it was committed) is awaited, then
// one flush of the last file commits the file system's journal, which holds
// every file's allocation, and empties the disk's cache once for all of
// them (a flush per file would empty it per file). A file whose write-back
// failed, or a failed flush, is flushed by itself.
void QRVSafeFlushAll(const std::vector<FILE*>& streams, std::vector<bool>& flushed) {
  flushed.assign(streams.size(), false);
  if (streams.empty()) return;
#if defined(__linux__)
  bool written = true;
  for (FILE* stream : streams)
    if (!AwaitWriteBack(stream)) written = false;
  if (written && fdatasync(fileno(streams.back())) == 0) {
    flushed.assign(streams.size(), true);
    return;
  }
#endif
  for (size_t i = 0; i < streams.size(); ++i) flushed[i] = QRVSafeFlushData(streams[i]);
}

size_t QRVSafeDescriptorLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > SIZE_MAX)
    return SIZE_MAX;
  return static_cast<size_t>(limit.rlim_cur);
}

void QRVSafeFlushDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}
