// What the safe output asks of the system: its POSIX answers are in
// safe_output_posix.cpp, its Windows answers in safe_output_windows.cpp.
// Internal to the I/O library.
#ifndef QRV_SAFE_OUTPUT_SYSTEM_H
#define QRV_SAFE_OUTPUT_SYSTEM_H

#include <cstdio>
#include <string>
#include <vector>

#include "file_status.h"

// What an output name leads to.
struct QRVSafeTarget {
  std::string path;       // the file to write (a user's link is followed)
  bool direct = false;    // a device or pipe the user named: written as it is
  bool replaces = false;  // an existing regular file is to be replaced
  unsigned mode = 0;      // its permission bits, where the system has them
  unsigned long owner = 0;  // its owner and group, where the system has them
  unsigned long group = 0;
  unsigned long links = 1;  // its names (hard links); the others keep the old file
};

// True when nothing at all is at `path` (not even a dangling link), so that
// a new file there replaces nothing; false when something is, or where the
// system cannot tell as cheaply (then QRVSafeFindTarget decides).
bool QRVSafeNameFree(const std::string& path);

// Finds what `path` leads to under `policy`; false with errno set (EISDIR
// for a directory, ENAMETOOLONG for a name the file system cannot hold)
// when nothing may be written there.
bool QRVSafeFindTarget(const std::string& path, QRVNamePolicy policy, QRVSafeTarget& target);

// The directory part of `path` ("." when there is none).
std::string QRVSafeDirectoryOf(const std::string& path);

// A number that tells this process's temporary names from another's.
unsigned long QRVSafeProcessNumber();

// Creates the file `name`, which must not exist (errno EEXIST when it does),
// for writing in binary mode; null on failure. It can be renamed while open.
FILE* QRVSafeCreateExclusive(const std::string& name);

// A new file without a name in the directory of `target`, named later with
// QRVSafeLinkUnnamed; null where the system cannot make one.
FILE* QRVSafeCreateUnnamed(const std::string& target, bool allowed);
bool QRVSafeLinkUnnamed(FILE* stream, const std::string& name);

// Gives the new file the owner and group of the file it replaces where this
// process may (the group alone where only that is allowed; otherwise they
// stay the process's), then its permission bits, less set-user-ID and
// set-group-ID. False only when the permission bits could not be set.
bool QRVSafeKeepOwnerAndMode(FILE* stream, const QRVSafeTarget& target);

// Renames `from` to `to` only when `to` is free; false with errno EEXIST
// when it is taken.
bool QRVSafeRenameNoReplace(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing the file there in one step.
bool QRVSafeRenameReplacing(const std::string& from, const std::string& to);

// Removes the name `name`.
void QRVSafeRemove(const std::string& name);

// Starts writing the file's data to disk without waiting.
void QRVSafeStartWriteBack(FILE* stream);

// Waits until the file's data are on disk (the stream already flushed).
bool QRVSafeFlushData(FILE* stream);

// QRVSafeFlushData for every stream, sharing what the system lets them
// share; `flushed[i]` tells how the i-th went.
void QRVSafeFlushAll(const std::vector<FILE*>& streams, std::vector<bool>& flushed);

// The number of files this process may hold open at once (its soft limit).
size_t QRVSafeDescriptorLimit();

// Makes the names in a directory durable where the system needs a step of
// its own for that.
void QRVSafeFlushDirectory(const std::string& directory);

#endif
