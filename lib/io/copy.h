// Streamed copy between files: bytes go from one descriptor to another in
// large blocks (inside the kernel where the system can), never all at once
// through memory.
#ifndef QRV_COPY_H
#define QRV_COPY_H

#include <cstdint>

enum class QRVCopyResult {
  kCopied,       // every byte was copied
  kShortInput,   // the input ended before `length` bytes
  kReadFailed,   // reading the input failed
  kWriteFailed,  // writing the output failed (a full disk, a size limit)
};

// Copies `length` bytes of `inFd`, starting at `inOffset`, to `outFd` at its
// current position, which moves past them. The input's position is not
// used or changed. A stdio stream on `outFd` must be flushed first.
QRVCopyResult QRVCopyRange(int inFd, uint64_t inOffset, int outFd, uint64_t length);

// As above from the current position of `inFd`, which moves too (for inputs
// that cannot seek, such as pipes).
QRVCopyResult QRVCopyStream(int inFd, int outFd, uint64_t length);

#endif
