// Safe file output: write to a temporary file beside the target, then rename.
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

// Creates a new temporary file beside `target`, exclusively and with the
// permissions a plain creation gets (0666 less the umask). Its name carries
// the process id and a counter that starts at the clock; a name that is
// taken is passed over.
FILE* CreateTemporary(const std::string& target, std::string& name) {
  static uint64_t next =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  static const std::string pid = std::to_string(getpid());
  const std::string stem = DirectoryOf(target) + "/." + NameOf(target) + ".tmp." + pid + ".";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = stem + std::to_string(next++);
    FILE* stream = fopen(name.c_str(), "wbx");
    if (stream != nullptr || errno != EEXIST) return stream;
  }
  return nullptr;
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
  if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
  out.tempPath.clear();
}
