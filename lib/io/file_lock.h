// Keeping two edits of one file apart: a lock taken without waiting on an
// open file, and the identity of a file (which file a name leads to, its
// size and its modification time) to tell whether the name still leads to
// the file that was read, unchanged.
//
// POSIX systems: an open-file-description lock (Linux), which conflicts
// with every other open of the file, in this process or another, and ends
// when the last descriptor of that open is closed; where the system has
// none, flock(). The lock is held while a replacement takes the name.
// Windows: LockFileEx on one byte far beyond any data, so that reads of the
// file by others are never refused. A file cannot be replaced there while
// it is open, so the lock ends when the file is closed, just before the
// replacement takes the name.
#ifndef QRV_FILE_LOCK_H
#define QRV_FILE_LOCK_H

#include <cstdint>
#include <string>

// Whether a lock can still be held while a new file replaces the locked one
// (false where the locked file must be closed first).
bool QRVLockHeldThroughReplacement();

// Opens a regular file to be locked and read, as QRVOpenRegularForReading
// does. With `exclusive`, where the system needs a file open for writing
// for an exclusive lock, it is opened for reading and writing when this
// process may, for reading otherwise; nothing is ever written through it.
int QRVOpenRegularForLocking(const std::string& path, bool exclusive, bool& regular,
                             uint64_t& length);

enum class QRVLockResult {
  kLocked,  // the lock is held until the descriptor is closed
  kBusy,    // another open of the file holds a lock that conflicts
  kFailed,  // the system cannot lock this file
};

// Locks the whole file open on `fd` without waiting: exclusive, or shared
// (shared locks exclude only exclusive ones). An exclusive lock asked of a
// descriptor that the system cannot lock exclusively (open for reading
// alone, on Linux) is taken shared, which still excludes every exclusive
// lock.
QRVLockResult QRVLockFile(int fd, bool exclusive);

// Which file, how long, changed when.
struct QRVFileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;  // inode, or the file index on Windows
  int64_t size = -1;
  int64_t modifiedSeconds = 0;
  int64_t modifiedFraction = 0;  // nanoseconds, or the system's own unit
};

bool operator==(const QRVFileIdentity& a, const QRVFileIdentity& b);
inline bool operator!=(const QRVFileIdentity& a, const QRVFileIdentity& b) { return !(a == b); }

// The identity of the file open on `fd`, and of the file `path` leads to
// (links followed). False when the system cannot tell.
bool QRVDescriptorIdentity(int fd, QRVFileIdentity& identity);
bool QRVPathIdentity(const std::string& path, QRVFileIdentity& identity);

// A guard of one file against other edits that outlives the file's
// closing: where the lock ends when the file is closed (Windows), a named
// system object made from the file's identity (its volume and file index),
// held until released, covers the moment between closing the file and
// replacing it. Where the lock itself is held through the replacement, the
// guard holds nothing.
struct QRVFileGuard {
  void* held = nullptr;
};

// Takes the guard of the file whose identity is `identity` without waiting:
// kBusy when another process holds it.
QRVLockResult QRVGuardFile(const QRVFileIdentity& identity, QRVFileGuard& guard);
void QRVReleaseFileGuard(QRVFileGuard& guard);

// True when `path` still leads to the file open on `fd` and that file's
// size and modification time are those in `read` (its identity when it was
// read).
bool QRVNameStillLeadsTo(const std::string& path, int fd, const QRVFileIdentity& read);

#endif
