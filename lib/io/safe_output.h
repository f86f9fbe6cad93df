// Writing a file so that a failure never leaves a partial file under its name
// and never destroys the file that was there: the bytes go to a temporary
// file in the same directory, which is renamed onto the name only after it
// was written and closed without error. A name that exists and is not a
// regular file (a device, a pipe, a link to one) is written directly.
#ifndef QRV_SAFE_OUTPUT_H
#define QRV_SAFE_OUTPUT_H

#include <cstdio>
#include <string>

struct QRVSafeOutput {
  FILE* stream = nullptr;  // where to write, binary mode
  std::string path;        // the name the file ends up under
  std::string tempPath;    // the temporary file; empty when writing directly
  bool unnamed = false;    // a new file without a name, named on commit
};

enum class QRVSafeCommitResult {
  kCommitted,     // the file stands complete under its name
  kWriteFailed,   // a write or the close failed; nothing was left behind
  kExists,        // replace was false and the name had appeared meanwhile
};

// Opens `out.stream` for `path`. False (errno set, nothing created) when the
// temporary file, or the non-regular file itself, cannot be opened.
bool QRVSafeOpen(const std::string& path, QRVSafeOutput& out);

// Closes the stream, checking the close, and moves the temporary file onto
// the name: replacing an existing file when `replace` is true, otherwise
// only when the name is still free. A new file gets the permissions a plain
// creation would give it; a replaced file keeps its permission bits. On any
// failure the temporary file is removed.
QRVSafeCommitResult QRVSafeCommit(QRVSafeOutput& out, bool replace);

// QRVSafeCommit for the tools' output files, reporting a failure on standard
// error: "Output file PATH already exists!" or "Error writing output file
// PATH". True when the file stands complete under its name.
bool QRVSafeCommitReporting(QRVSafeOutput& out, bool replace, const std::string& path);

// Closes the stream and removes the temporary file (after a failed write).
void QRVSafeDiscard(QRVSafeOutput& out);

#endif
