// Writing a file so that a failure never leaves a partial file under its name
// and never destroys the file that was there: the bytes go to a new file
// without a name (or, where the system cannot make one, under a short
// temporary name) in the same directory, which takes the name only after it
// was written without error. A replacement is durable: its data are on disk
// before it takes the name, and the directory is flushed after.
#ifndef QRV_SAFE_OUTPUT_H
#define QRV_SAFE_OUTPUT_H

#include <cstdio>
#include <string>
#include <vector>

#include "file_status.h"

struct QRVSafeOutput {
  FILE* stream = nullptr;  // where to write, binary mode
  std::string path;        // the name the file ends up under
  std::string tempPath;    // a named temporary file; empty otherwise
  bool unnamed = false;    // a new file without a name, named on commit
  int tempSlot = -1;       // the temporary name's slot for removal on signals
  bool otherNames = false; // the replaced file has other names (hard links)
};

enum class QRVSafeCommitResult {
  kCommitted,     // the file stands complete under its name
  kWriteFailed,   // a write, the flush or the close failed; nothing was left behind
  kExists,        // replace was false and the name had appeared meanwhile
  kNameHeld,      // the replacement was refused the name, which another process
                  // holds open (Windows) or may not be replaced; nothing was left behind
};

// Opens `out.stream` for `path`. With QRVNamePolicy::kUserName a link at the
// name is followed (the file it leads to is replaced, the link stays) and a
// device or pipe is written directly; with kMadeName nothing at the name is
// followed or written into: a link, pipe or device there is replaced by the
// new file. An existing regular file that this process may not open for
// writing is refused (EACCES). False (errno set, nothing created) on failure.
bool QRVSafeOpen(const std::string& path, QRVSafeOutput& out,
                 QRVNamePolicy policy = QRVNamePolicy::kUserName);

// Closes the stream, checking every step, and gives the file its name:
// replacing an existing file when `replace` is true, otherwise only when the
// name is still free. A new file gets the permissions a plain creation would
// give it; a replaced file keeps its permission bits, less set-user-ID and
// set-group-ID, and its owner and group where the process may set them. A
// replaced file with other names (hard links) draws one warning line when
// it is replaced: those names keep the old contents. On any failure nothing
// is left behind.
QRVSafeCommitResult QRVSafeCommit(QRVSafeOutput& out, bool replace);

// QRVSafeOpen for the tools' output files, reporting on standard error: a
// name already taken is refused unless `replace` ("Output file PATH already
// exists!"), and a file that cannot be made is said ("Could not open output
// file PATH").
bool QRVSafeOpenReporting(const std::string& path, bool replace, QRVSafeOutput& out,
                          QRVNamePolicy policy);

// QRVSafeCommit for the tools' output files, reporting a failure on standard
// error: "Output file PATH already exists!" or "Error writing output file
// PATH". True when the file stands complete under its name.
bool QRVSafeCommitReporting(QRVSafeOutput& out, bool replace, const std::string& path);

// Closes the stream and removes the temporary file (after a failed write).
void QRVSafeDiscard(QRVSafeOutput& out);

// Replacements of many files, flushed together: each one's write-back starts
// when it is committed, and the batch waits for the disk once before the
// files take their names.
struct QRVSafeBatch {
  std::vector<QRVSafeOutput> files;
  std::vector<std::string> shownPaths;
};

// Files in a batch at most (each holds an open descriptor).
constexpr size_t QRV_SAFE_BATCH_FILES = 256;

// The files a batch holds before it is finished: QRV_SAFE_BATCH_FILES, or
// fewer where the process may not open that many descriptors besides the
// ones a tool needs for its own work.
size_t QRVSafeBatchCapacity();

// QRVSafeCommitReporting, except that a file that replaces another waits in
// `batch`, which is finished when it holds QRVSafeBatchCapacity() files. A
// new file takes its name at once.
bool QRVSafeCommitBatched(QRVSafeOutput& out, bool replace, const std::string& path,
                          QRVSafeBatch& batch);

// Flushes the waiting files, names them and flushes their directories,
// reporting each failure as QRVSafeCommitReporting does. True when every
// file stands complete under its name.
bool QRVSafeFinishBatch(QRVSafeBatch& batch);

// For tests: write through named temporary files even where unnamed files
// can be made, as on file systems that cannot make them.
void QRVSafeOutputUseNamedTemporaries(bool named);

#endif
