// Safe file output: write to a temporary file beside the target, then rename.
#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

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

}  // namespace

bool QRVSafeOpen(const std::string& path, QRVSafeOutput& out) {
  out = QRVSafeOutput();
  std::string target = path;
  mode_t mode = 0666 & ~CurrentUmask();

  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: renaming would replace it, so write to it as it is.
      FILE* stream = fopen(path.c_str(), "wb");
      if (stream == nullptr) return false;
      out.stream = stream;
      out.path = path;
      return true;
    }
    mode = st.st_mode & 07777;
    struct stat lst;
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      // Replace the file the link leads to, and keep the link.
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) return false;
      target = resolved;
      free(resolved);
    }
  }

  std::string pattern = DirectoryOf(target) + "/." + NameOf(target) + ".tmp.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return false;
  FILE* stream = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    unlink(name.data());
    errno = saved;
    return false;
  }
  out.stream = stream;
  out.path = target;
  out.tempPath = name.data();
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
    if (rename(out.tempPath.c_str(), out.path.c_str()) != 0) result = QRVSafeCommitResult::kWriteFailed;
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
