// Safe file output: write to a new file beside the target (unnamed where the
// system allows), then give it the target's name; a replacement is flushed
// to disk before it takes the name. The system's part of each step is in
// safe_output_system.h.
#include "safe_output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "file_status.h"
#include "output.h"
#include "safe_output_system.h"
#include "signals.h"

namespace {

// Attempts at a free temporary name before giving up.
constexpr int kTemporaryAttempts = 100;
// Set by tests to take the path of systems without unnamed files.
bool gNamedTemporariesOnly = false;

// A short temporary name beside `target` (its own name is not part of it,
// so that any name that fits the system can be replaced). Threads writing
// at once take different numbers.
std::string NextTemporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return QRVSafeDirectoryOf(target) + "/.qrv" + std::to_string(QRVSafeProcessNumber()) + "-" +
         std::to_string(counter++) + ".tmp";
}

// A new named temporary file beside `target`, created exclusively with the
// permissions a plain creation gets; its name is removed on a signal.
FILE* CreateTemporary(const std::string& target, std::string& name, int& slot) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    name = NextTemporaryName(target);
    slot = QRVRegisterTemporary(name.c_str());
    FILE* stream = QRVSafeCreateExclusive(name);
    if (stream != nullptr) return stream;
    const int saved = errno;
    QRVUnregisterTemporary(slot);
    slot = -1;
    if (saved != EEXIST) {
      errno = saved;
      return nullptr;
    }
  }
  return nullptr;
}

// Gives the file its name if the name is free; false with errno EEXIST when
// it is taken.
bool NameIfFree(QRVSafeOutput& out) {
  if (out.unnamed) return QRVSafeLinkUnnamed(out.stream, out.path);
  if (!QRVSafeRenameNoReplace(out.tempPath, out.path)) return false;
  QRVUnregisterTemporary(out.tempSlot);
  out.tempSlot = -1;
  out.tempPath.clear();
  return true;
}

// Gives the file its name, replacing what is there. An unnamed file first
// takes a temporary name; the signals that would end the process are held
// meanwhile, so that an interruption cannot leave that name behind.
// kNameHeld tells a replacement refused the name (EACCES) from other
// failures.
QRVSafeCommitResult NameReplacing(QRVSafeOutput& out) {
  bool held = false;
  bool named = false;
  QRVHoldTerminationSignals();
  if (out.unnamed) {
    std::string name;
    bool linked = false;
    for (int attempt = 0; attempt < kTemporaryAttempts && !linked; ++attempt) {
      name = NextTemporaryName(out.path);
      linked = QRVSafeLinkUnnamed(out.stream, name);
      if (!linked && errno != EEXIST) break;
    }
    if (linked) {
      named = QRVSafeRenameReplacing(name, out.path);
      held = !named && errno == EACCES;
      if (!named) QRVSafeRemove(name);
    }
  } else {
    named = QRVSafeRenameReplacing(out.tempPath, out.path);
    held = !named && errno == EACCES;
    if (named) {
      QRVUnregisterTemporary(out.tempSlot);
      out.tempSlot = -1;
      out.tempPath.clear();
    }
  }
  QRVReleaseTerminationSignals();
  if (named) return QRVSafeCommitResult::kCommitted;
  return held ? QRVSafeCommitResult::kNameHeld : QRVSafeCommitResult::kWriteFailed;
}

// Closes the stream and removes whatever name the unfinished file has.
void Discard(QRVSafeOutput& out) {
  if (out.stream != nullptr) fclose(out.stream);
  out.stream = nullptr;
  out.unnamed = false;
  if (!out.tempPath.empty()) QRVSafeRemove(out.tempPath);
  out.tempPath.clear();
  QRVUnregisterTemporary(out.tempSlot);
  out.tempSlot = -1;
}

// A failure of the stream so far (buffered bytes included).
bool StreamFailed(FILE* stream) { return fflush(stream) != 0 || ferror(stream); }

// Closes a replacement that has taken its name (its data are on disk:
// nothing is left to fail) and says when other names keep the old file.
void Replaced(QRVSafeOutput& out) {
  fclose(out.stream);
  out.stream = nullptr;
  out.unnamed = false;
  if (out.otherNames)
    QRVErrLine("Warning: " + out.path +
               " had other names (hard links); they keep the old contents.");
}

// Flushes a replacement, names it and closes it.
QRVSafeCommitResult FinishReplacement(QRVSafeOutput& out) {
  const QRVSafeCommitResult result =
      QRVSafeFlushData(out.stream) ? NameReplacing(out) : QRVSafeCommitResult::kWriteFailed;
  if (result == QRVSafeCommitResult::kCommitted) {
    Replaced(out);
  } else {
    Discard(out);
  }
  return result;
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
    QRVSafeRemove(out.path);  // the name was free, so nothing else is lost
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
    case QRVSafeCommitResult::kNameHeld:
      break;
  }
  QRVErrLine("Error writing output file " + path);
  return false;
}

}  // namespace

namespace {

// QRVSafeOpen once what `path` leads to is known.
bool OpenTarget(const std::string& path, const QRVSafeTarget& target, QRVSafeOutput& out) {
  if (target.direct) {
    // A device or a pipe the user named: renaming would replace it, so write
    // to it as it is.
    FILE* stream = fopen(path.c_str(), "wb");
    if (stream == nullptr) return false;
    out.stream = stream;
    out.path = path;
    return true;
  }
  if (target.replaces && QRVExistingFileRefusesWriting(target.path)) {
    errno = EACCES;
    return false;
  }

  FILE* stream = QRVSafeCreateUnnamed(target.path, !gNamedTemporariesOnly);
  if (stream != nullptr) {
    out.unnamed = true;
  } else {
    stream = CreateTemporary(target.path, out.tempPath, out.tempSlot);
    if (stream == nullptr) return false;
  }
  out.stream = stream;
  out.path = target.path;
  out.otherNames = target.replaces && target.links > 1;
  if (target.replaces && !QRVSafeKeepOwnerAndMode(stream, target)) {
    const int saved = errno;
    Discard(out);
    errno = saved;
    return false;
  }
  return true;
}

}  // namespace

bool QRVSafeOpen(const std::string& path, QRVSafeOutput& out, QRVNamePolicy policy) {
  out = QRVSafeOutput();
  QRVSafeTarget target;
  if (!QRVSafeFindTarget(path, policy, target)) return false;
  return OpenTarget(path, target, out);
}

QRVSafeCommitResult QRVSafeCommit(QRVSafeOutput& out, bool replace) {
  bool pending = false;
  const QRVSafeCommitResult result = CommitOrPend(out, replace, pending);
  if (!pending) return result;
  const std::string directory = QRVSafeDirectoryOf(out.path);
  const QRVSafeCommitResult finished = FinishReplacement(out);
  if (finished == QRVSafeCommitResult::kCommitted) QRVSafeFlushDirectory(directory);
  return finished;
}

void QRVSafeDiscard(QRVSafeOutput& out) { Discard(out); }

size_t QRVSafeBatchCapacity() {
  // Descriptors left for the tool's own work beside a batch: the standard
  // streams, the archive or input it reads, the file it writes, a directory
  // being flushed, and a margin.
  constexpr size_t kReserved = 16;
  static const size_t capacity = [] {
    const size_t limit = QRVSafeDescriptorLimit();
    if (limit <= kReserved + 1) return size_t{1};
    return std::min(QRV_SAFE_BATCH_FILES, limit - kReserved);
  }();
  return capacity;
}

void QRVSafeOutputUseNamedTemporaries(bool named) { gNamedTemporariesOnly = named; }

bool QRVSafeOpenReporting(const std::string& path, bool replace, QRVSafeOutput& out,
                          QRVNamePolicy policy) {
  out = QRVSafeOutput();
  QRVSafeTarget target;
  target.path = path;
  // A free name, the common case when many files are written, is asked
  // about once.
  const bool nameFree = QRVSafeNameFree(path);
  if (!nameFree && !replace && QRVNameTaken(path, policy)) {
    Report(QRVSafeCommitResult::kExists, path);
    return false;
  }
  if ((nameFree || QRVSafeFindTarget(path, policy, target)) && OpenTarget(path, target, out))
    return true;
  QRVErrLine("Could not open output file " + path);
  return false;
}

bool QRVSafeCommitReporting(QRVSafeOutput& out, bool replace, const std::string& path) {
  return Report(QRVSafeCommit(out, replace), path);
}

bool QRVSafeCommitBatched(QRVSafeOutput& out, bool replace, const std::string& path,
                          QRVSafeBatch& batch) {
  bool pending = false;
  const QRVSafeCommitResult result = CommitOrPend(out, replace, pending);
  if (!pending) return Report(result, path);
  QRVSafeStartWriteBack(out.stream);
  batch.files.push_back(out);
  batch.shownPaths.push_back(path);
  out = QRVSafeOutput();
  if (batch.files.size() < QRVSafeBatchCapacity()) return true;
  return QRVSafeFinishBatch(batch);
}

bool QRVSafeFinishBatch(QRVSafeBatch& batch) {
  std::vector<FILE*> streams;
  for (const QRVSafeOutput& out : batch.files) streams.push_back(out.stream);
  std::vector<bool> flushed;
  QRVSafeFlushAll(streams, flushed);
  bool allCommitted = true;
  std::set<std::string> directories;
  for (size_t i = 0; i < batch.files.size(); ++i) {
    QRVSafeOutput& out = batch.files[i];
    const QRVSafeCommitResult result =
        flushed[i] ? NameReplacing(out) : QRVSafeCommitResult::kWriteFailed;
    if (result == QRVSafeCommitResult::kCommitted) {
      Replaced(out);
      directories.insert(QRVSafeDirectoryOf(out.path));
    } else {
      Discard(out);
    }
    if (!Report(result, batch.shownPaths[i])) allCommitted = false;
  }
  for (const std::string& directory : directories) QRVSafeFlushDirectory(directory);
  batch.files.clear();
  batch.shownPaths.clear();
  return allCommitted;
}
