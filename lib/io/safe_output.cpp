// Safe file output: write to a new file beside the target (unnamed where the
// system allows), then give it the target's name; a replacement is flushed
// to disk before it takes the name.
#include "safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "file_status.h"
#include "output.h"
#include "signals.h"

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kTemporaryAttempts = 100;
// Set by tests to take the path of systems without unnamed files.
bool gNamedTemporariesOnly = false;

// Permission bits a replacement keeps: not set-user-ID or set-group-ID.
constexpr mode_t kKeptModeBits = 01777;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A short temporary name beside `target` (its own name is not part of it,
// so that any name that fits the system can be replaced).
std::string NextTemporaryName(const std::string& target) {
  static unsigned counter = 0;
  return DirectoryOf(target) + "/.qrv" + std::to_string(getpid()) + "-" +
         std::to_string(counter++) + ".tmp";
}

// A new named temporary file beside `target`, created exclusively with the
// permissions a plain creation gets; its name is removed on a signal.
FILE* CreateTemporary(const std::string& target, std::string& name, int& slot) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = NextTemporaryName(target);
    slot = QRVRegisterTemporary(name.c_str());
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      FILE* stream = fdopen(fd, "wb");
      if (stream != nullptr) return stream;
      close(fd);
      unlink(name.c_str());
    }
    const int saved = errno;
    QRVUnregisterTemporary(slot);
    slot = -1;
    if (fd >= 0 || saved != EEXIST) {
      errno = saved;
      return nullptr;
    }
  }
  return nullptr;
}

// A new file without a name in the directory of `target`, where the file
// system can make one and the process can name it later through /proc; null
// otherwise. An interruption before it is named leaves nothing behind.
FILE* CreateUnnamed(const std::string& target) {
#ifdef O_TMPFILE
  if (gNamedTemporariesOnly) return nullptr;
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

bool LinkUnnamed(FILE* stream, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(stream));
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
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

// Gives the file its name if the name is free; false with errno EEXIST when
// it is taken.
bool NameIfFree(QRVSafeOutput& out) {
  if (out.unnamed) return LinkUnnamed(out.stream, out.path);
  if (!RenameNoReplace(out.tempPath, out.path)) return false;
  QRVUnregisterTemporary(out.tempSlot);
  out.tempSlot = -1;
  out.tempPath.clear();
  return true;
}

// Gives the file its name, replacing what is there. An unnamed file first
// takes a temporary name; the signals that would end the process are held
// meanwhile, so that an interruption cannot leave that name behind.
bool NameReplacing(QRVSafeOutput& out) {
  bool named = false;
  QRVHoldTerminationSignals();
  if (out.unnamed) {
    std::string name;
    bool linked = false;
    for (int attempt = 0; attempt < kTemporaryAttempts && !linked; ++attempt) {
      name = NextTemporaryName(out.path);
      linked = LinkUnnamed(out.stream, name);
      if (!linked && errno != EEXIST) break;
    }
    if (linked) {
      named = rename(name.c_str(), out.path.c_str()) == 0;
      if (!named) unlink(name.c_str());
    }
  } else {
    named = rename(out.tempPath.c_str(), out.path.c_str()) == 0;
    if (named) {
      QRVUnregisterTemporary(out.tempSlot);
      out.tempSlot = -1;
      out.tempPath.clear();
    }
  }
  QRVReleaseTerminationSignals();
  return named;
}

// Starts writing the file's data to disk without waiting.
void StartWriteBack(FILE* stream) {
#if defined(__linux__)
  sync_file_range(fileno(stream), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)stream;
#endif
}

// Waits until the file's data (and what is needed to read them back) are on
// disk. Once write-back has run, this costs little more than one commit of
// the file system's journal, which files flushed together share.
bool FlushData(FILE* stream) {
#if defined(__linux__)
  sync_file_range(fileno(stream), 0, 0,
                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
#endif
  return fdatasync(fileno(stream)) == 0;
}

// Waits until the data of every file in the batch are on disk. Write-back of
// each was started when it was committed; here each file's write-back is
// awaited, then one flush of the last file commits the file system's
// journal, which holds every file's allocation, and empties the disk's
// cache once for all of them (a flush per file would empty it per file). A
// file whose write-back failed, or a failed flush, is flushed by itself.
void FlushBatch(QRVSafeBatch& batch, std::vector<bool>& flushed) {
  if (batch.files.empty()) return;
#if defined(__linux__)
  bool written = true;
  for (QRVSafeOutput& out : batch.files)
    if (sync_file_range(fileno(out.stream), 0, 0,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      written = false;
  if (written && fdatasync(fileno(batch.files.back().stream)) == 0) {
    flushed.assign(batch.files.size(), true);
    return;
  }
#endif
  for (size_t i = 0; i < batch.files.size(); ++i) flushed[i] = FlushData(batch.files[i].stream);
}

// Makes the names in a directory durable.
void FlushDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Closes the stream and removes whatever name the unfinished file has.
void Discard(QRVSafeOutput& out) {
  if (out.stream != nullptr) fclose(out.stream);
  out.stream = nullptr;
  out.unnamed = false;
  if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
  out.tempPath.clear();
  QRVUnregisterTemporary(out.tempSlot);
  out.tempSlot = -1;
}

// A failure of the stream so far (buffered bytes included).
bool StreamFailed(FILE* stream) { return fflush(stream) != 0 || ferror(stream); }

// Flushes a replacement, names it and closes it.
QRVSafeCommitResult FinishReplacement(QRVSafeOutput& out) {
  if (!FlushData(out.stream) || !NameReplacing(out)) {
    Discard(out);
    return QRVSafeCommitResult::kWriteFailed;
  }
  fclose(out.stream);  // the data are on disk: nothing is left to fail
  out.stream = nullptr;
  out.unnamed = false;
  return QRVSafeCommitResult::kCommitted;
}

// The commit up to the point where a replacement would wait; `pending` is set
// when the file is still to be flushed and named as a replacement.
QRVSafeCommitResult CommitOrPend(QRVSafeOutput& out, bool replace, bool& pending) {
  pending = false;
  if (out.stream == nullptr) return QRVSafeCommitResult::kWriteFailed;
  if (!out.unnamed && out.tempPath.empty()) {
    // Written directly into a device or a pipe.
    bool written = !StreamFailed(out.stream);
    if (fclose(out.stream) != 0) written = false;
    out.stream = nullptr;
    return written ? QRVSafeCommitResult::kCommitted : QRVSafeCommitResult::kWriteFailed;
  }
  if (StreamFailed(out.stream)) {
    Discard(out);
    return QRVSafeCommitResult::kWriteFailed;
  }
  if (NameIfFree(out)) {
    // A new file: no flush is due (nothing older is at stake).
    const bool closed = fclose(out.stream) == 0;
    out.stream = nullptr;
    out.unnamed = false;
    if (closed) return QRVSafeCommitResult::kCommitted;
    unlink(out.path.c_str());  // the name was free, so nothing else is lost
    return QRVSafeCommitResult::kWriteFailed;
  }
  const bool taken = errno == EEXIST;
  if (!taken || !replace) {
    Discard(out);
    return taken ? QRVSafeCommitResult::kExists : QRVSafeCommitResult::kWriteFailed;
  }
  pending = true;
  return QRVSafeCommitResult::kCommitted;
}

bool Report(QRVSafeCommitResult result, const std::string& path) {
  switch (result) {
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

}  // namespace

bool QRVSafeOpen(const std::string& path, QRVSafeOutput& out, QRVNamePolicy policy) {
  out = QRVSafeOutput();
  std::string target = path;
  bool keepMode = false;  // a replaced regular file keeps its permission bits
  struct stat st;
  const bool exists = lstat(path.c_str(), &st) == 0;
  bool direct = false;
  if (exists && S_ISLNK(st.st_mode)) {
    // A made-up name replaces the link itself; a user's name follows it to
    // an existing file (a dangling link counts as a free name).
    if (policy == QRVNamePolicy::kUserName && stat(path.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        char* resolved = realpath(path.c_str(), nullptr);
        if (resolved == nullptr) return false;
        target = resolved;
        free(resolved);
        keepMode = true;
      } else {
        direct = true;
      }
    }
  } else if (exists) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (S_ISREG(st.st_mode)) keepMode = true;
    else if (policy == QRVNamePolicy::kUserName) direct = true;
  }
  if (direct) {
    // A device or a pipe the user named: renaming would replace it, so write
    // to it as it is.
    FILE* stream = fopen(path.c_str(), "wb");
    if (stream == nullptr) return false;
    out.stream = stream;
    out.path = path;
    return true;
  }
  if (keepMode && QRVExistingFileRefusesWriting(target)) {
    errno = EACCES;
    return false;
  }

  FILE* stream = CreateUnnamed(target);
  if (stream != nullptr) {
    out.unnamed = true;
  } else {
    stream = CreateTemporary(target, out.tempPath, out.tempSlot);
    if (stream == nullptr) return false;
  }
  out.stream = stream;
  out.path = target;
  if (keepMode && fchmod(fileno(stream), st.st_mode & kKeptModeBits) != 0) {
    const int saved = errno;
    Discard(out);
    errno = saved;
    return false;
  }
  return true;
}

QRVSafeCommitResult QRVSafeCommit(QRVSafeOutput& out, bool replace) {
  bool pending = false;
  const QRVSafeCommitResult result = CommitOrPend(out, replace, pending);
  if (!pending) return result;
  const std::string directory = DirectoryOf(out.path);
  const QRVSafeCommitResult finished = FinishReplacement(out);
  if (finished == QRVSafeCommitResult::kCommitted) FlushDirectory(directory);
  return finished;
}

void QRVSafeDiscard(QRVSafeOutput& out) { Discard(out); }

void QRVSafeOutputUseNamedTemporaries(bool named) { gNamedTemporariesOnly = named; }

bool QRVSafeCommitReporting(QRVSafeOutput& out, bool replace, const std::string& path) {
  return Report(QRVSafeCommit(out, replace), path);
}

bool QRVSafeCommitBatched(QRVSafeOutput& out, bool replace, const std::string& path,
                          QRVSafeBatch& batch) {
  bool pending = false;
  const QRVSafeCommitResult result = CommitOrPend(out, replace, pending);
  if (!pending) return Report(result, path);
  StartWriteBack(out.stream);
  batch.files.push_back(out);
  batch.shownPaths.push_back(path);
  out = QRVSafeOutput();
  if (batch.files.size() < QRV_SAFE_BATCH_FILES) return true;
  return QRVSafeFinishBatch(batch);
}

bool QRVSafeFinishBatch(QRVSafeBatch& batch) {
  std::vector<bool> flushed(batch.files.size());
  FlushBatch(batch, flushed);
  bool allCommitted = true;
  std::set<std::string> directories;
  for (size_t i = 0; i < batch.files.size(); ++i) {
    QRVSafeOutput& out = batch.files[i];
    QRVSafeCommitResult result = QRVSafeCommitResult::kWriteFailed;
    if (flushed[i] && NameReplacing(out)) {
      fclose(out.stream);
      out.stream = nullptr;
      out.unnamed = false;
      directories.insert(DirectoryOf(out.path));
      result = QRVSafeCommitResult::kCommitted;
    } else {
      Discard(out);
    }
    if (!Report(result, batch.shownPaths[i])) allCommitted = false;
  }
  for (const std::string& directory : directories) FlushDirectory(directory);
  batch.files.clear();
  batch.shownPaths.clear();
  return allCommitted;
}
