// Safe file output: write to a temporary file beside the target (unnamed
// where the system allows), then give it the target's name.
#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "output.h"

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kTemporaryAttempts = 100;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Moves `from` onto `to` unless `to` exists. False with errno EEXIST when it does.
bool RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // No atomic no-replace rename here: a hard link fails on an existing name.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// Moves `from` onto `to`, replacing what is there. The two names are
// exchanged and the old file, now under `from`, removed: a plain rename over
// an existing file makes some file systems write the new data out at once,
// which costs a disk wait per file. Either way the name always holds a
// complete file. What cannot be removed (a directory that took the name
// meanwhile) is exchanged back.
bool RenameReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    if (unlink(from.c_str()) == 0) return true;
    renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return false;
  }
#endif
  return rename(from.c_str(), to.c_str()) == 0;
}

// The next name for a temporary file beside `target`: the process id and a
// counter that starts at the clock, so names taken by others are soon passed.
std::string NextTemporaryName(const std::string& target) {
  static uint64_t next =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static const std::string pid = std::to_string(getpid());
  return DirectoryOf(target) + "/." + NameOf(target) + ".tmp." + pid + "." +
         std::to_string(next++);
}

// Creates a new temporary file beside `target`, exclusively and with the
// permissions a plain creation gets (0666 less the umask).
FILE* CreateTemporary(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = NextTemporaryName(target);
    FILE* stream = fopen(name.c_str(), "wbx");
    if (stream != nullptr || errno != EEXIST) return stream;
  }
  return nullptr;
}

// A new file without a name in the directory of `target`, where the file
// system can make one and the process can name it later through /proc; null
// otherwise. Naming it on commit is one change to the directory where a
// temporary name and a rename are two.
FILE* CreateUnnamed(const std::string& target) {
#ifdef O_TMPFILE
  static const bool canName = access("/proc/self/fd", X_OK) == 0;
  if (!canName) return nullptr;
  int fd = open(DirectoryOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "wb");
  if (stream == nullptr) close(fd);
  return stream;
#else
  (void)target;
  return nullptr;
#endif
}

// Gives an unnamed file the name `name`; false with errno EEXIST when the
// name is taken.
bool NameUnnamed(FILE* stream, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream));
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Commits an unnamed file: it takes the name if the name is free. When the
// name was taken meanwhile and may be replaced, the file gets a temporary
// name first and replaces the other file as a named temporary file would.
QRVSafeCommitResult CommitUnnamed(QRVSafeOutput& out, bool replace) {
  FILE* stream = out.stream;
  out.stream = nullptr;
  out.unnamed = false;
  if (fflush(stream) != 0 || ferror(stream)) {
    fclose(stream);
    return QRVSafeCommitResult::kWriteFailed;
  }
  if (NameUnnamed(stream, out.path)) {
    if (fclose(stream) == 0) return QRVSafeCommitResult::kCommitted;
    unlink(out.path.c_str());  // the name was free, so nothing else is lost
    return QRVSafeCommitResult::kWriteFailed;
  }
  if (errno != EEXIST || !replace) {
    const bool exists = errno == EEXIST;
    fclose(stream);
    return exists ? QRVSafeCommitResult::kExists : QRVSafeCommitResult::kWriteFailed;
  }
  std::string name;
  bool named = false;
  for (int attempt = 0; attempt < kTemporaryAttempts && !named; ++attempt) {
    name = NextTemporaryName(out.path);
    named = NameUnnamed(stream, name);
    if (!named && errno != EEXIST) break;
  }
  const bool closed = fclose(stream) == 0;
  if (!named) return QRVSafeCommitResult::kWriteFailed;
  if (closed && RenameReplacing(name, out.path)) return QRVSafeCommitResult::kCommitted;
  unlink(name.c_str());
  return QRVSafeCommitResult::kWriteFailed;
}

}  // namespace

bool QRVSafeOpen(const std::string& path, QRVSafeOutput& out) {
  out = QRVSafeOutput();
  std::string target = path;
  bool keepMode = false;  // a replaced file keeps its permission bits
  struct stat st;
  bool exists = lstat(path.c_str(), &st) == 0;
  const bool isLink = exists && S_ISLNK(st.st_mode);
  if (isLink) exists = stat(path.c_str(), &st) == 0;  // a dangling link counts as free
  if (exists) {
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: renaming would replace it, so write to it as it is.
      FILE* stream = fopen(path.c_str(), "wb");
      if (stream == nullptr) return false;
      out.stream = stream;
      out.path = path;
      return true;
    }
    keepMode = true;
    if (isLink) {
      // Replace the file the link leads to, and keep the link.
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return false;
      target = resolved;
      free(resolved);
    }
  }

  if (!exists) {
    if (FILE* stream = CreateUnnamed(target)) {
      out.stream = stream;
      out.path = target;
      out.unnamed = true;
      return true;
    }
  }
  std::string name;
  FILE* stream = CreateTemporary(target, name);
  if (stream == nullptr) return false;
  if (keepMode && fchmod(fileno(stream), st.st_mode & 07777) != 0) {
    int saved = errno;
    fclose(stream);
    unlink(name.c_str());
    errno = saved;
    return false;
  }
  out.stream = stream;
  out.path = target;
  out.tempPath = name;
  return true;
}

QRVSafeCommitResult QRVSafeCommit(QRVSafeOutput& out, bool replace) {
  if (out.unnamed && out.stream != nullptr) return CommitUnnamed(out, replace);
  bool written = out.stream != nullptr && fflush(out.stream) == 0 && !ferror(out.stream);
  if (out.stream != nullptr && fclose(out.stream) != 0) written = false;
  out.stream = nullptr;
  if (out.tempPath.empty()) return written ? QRVSafeCommitResult::kCommitted
                                           : QRVSafeCommitResult::kWriteFailed;

  QRVSafeCommitResult result = QRVSafeCommitResult::kCommitted;
  if (!written) {
    result = QRVSafeCommitResult::kWriteFailed;
  } else if (replace) {
    if (!RenameReplacing(out.tempPath, out.path)) result = QRVSafeCommitResult::kWriteFailed;
  } else if (!RenameNoReplace(out.tempPath, out.path)) {
    result = errno == EEXIST ? QRVSafeCommitResult::kExists : QRVSafeCommitResult::kWriteFailed;
  }
  if (result != QRVSafeCommitResult::kCommitted) unlink(out.tempPath.c_str());
  out.tempPath.clear();
  return result;
}

void QRVSafeDiscard(QRVSafeOutput& out) {
  if (out.stream != nullptr) fclose(out.stream);
  out.stream = nullptr;
  out.unnamed = false;
  if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
  out.tempPath.clear();
}

bool QRVSafeCommitReporting(QRVSafeOutput& out, bool replace, const std::string& path) {
  switch (QRVSafeCommit(out, replace)) {
    case QRVSafeCommitResult::kCommitted:
      return true;
    case QRVSafeCommitResult::kExists:
      QRVErrLine("Output file " + path + " already exists!");
      return false;
    case QRVSafeCommitResult::kWriteFailed:
      break;
  }
  QRVErrLine("Error writing output file " + path);
  return false;
}
