// Streamed copy: copy_file_range where the kernel offers it (no bytes pass
// through the process, and file systems may share extents), otherwise reads
// and writes of large blocks.
#include "copy.h"

#include "file_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <memory>

namespace {

// The buffer of copies that do not go through the kernel.
constexpr size_t kBufferSize = size_t{1} << 20;

#if defined(__linux__)
// Bytes per copy_file_range call.
constexpr size_t kKernelChunk = size_t{1} << 30;
#endif

// Writes all of `count` bytes; false on a failed or stalled write.
bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// Reads up to `count` bytes at `offset` (or at the current position when
// `offset` is null); -1 on failure, 0 at the end.
ssize_t ReadSome(int fd, uint64_t* offset, char* bytes, size_t count) {
  for (;;) {
    const ssize_t n = offset != nullptr ? QRVReadAt(fd, bytes, count, *offset)
                                        : read(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0 && offset != nullptr) *offset += static_cast<uint64_t>(n);
    return n;
  }
}

QRVCopyResult CopyThroughBuffer(int inFd, uint64_t* offset, int outFd, uint64_t length) {
  const size_t size = length < kBufferSize ? static_cast<size_t>(length) : kBufferSize;
  std::unique_ptr<char[]> buffer(new char[size > 0 ? size : 1]);
  while (length > 0) {
    const size_t want = length < size ? static_cast<size_t>(length) : size;
    const ssize_t got = ReadSome(inFd, offset, buffer.get(), want);
    if (got < 0) return QRVCopyResult::kReadFailed;
    if (got == 0) return QRVCopyResult::kShortInput;
    if (!WriteAll(outFd, buffer.get(), static_cast<size_t>(got))) return QRVCopyResult::kWriteFailed;
    length -= static_cast<uint64_t>(got);
  }
  return QRVCopyResult::kCopied;
}

// Tries the kernel copy. Returns true when it decided the outcome (in
// `result`); false when the system cannot copy between these two files,
// with `length` and `offset` advanced past what was already copied.
bool CopyInKernel(int inFd, uint64_t* offset, int outFd, uint64_t& length, QRVCopyResult& result) {
#if defined(__linux__)
  while (length > 0) {
    const size_t want = length < kKernelChunk ? static_cast<size_t>(length) : kKernelChunk;
    off_t position = offset != nullptr ? static_cast<off_t>(*offset) : 0;
    const ssize_t n = copy_file_range(inFd, offset != nullptr ? &position : nullptr, outFd,
                                      nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not possible for this pair (another file system, a pipe, an old
      // kernel) or a real failure: reads and writes go on from here and
      // meet the failure again if it is one.
      return false;
    }
    if (n == 0) {
      result = QRVCopyResult::kShortInput;
      return true;
    }
    if (offset != nullptr) *offset += static_cast<uint64_t>(n);
    length -= static_cast<uint64_t>(n);
  }
  result = QRVCopyResult::kCopied;
  return true;
#else
  (void)inFd;
  (void)offset;
  (void)outFd;
  (void)length;
  (void)result;
  return false;
#endif
}

QRVCopyResult Copy(int inFd, uint64_t* offset, int outFd, uint64_t length) {
  QRVCopyResult result = QRVCopyResult::kCopied;
  if (CopyInKernel(inFd, offset, outFd, length, result)) return result;
  return CopyThroughBuffer(inFd, offset, outFd, length);
}

}  // namespace

QRVCopyResult QRVCopyRange(int inFd, uint64_t inOffset, int outFd, uint64_t length) {
  return Copy(inFd, &inOffset, outFd, length);
}

QRVCopyResult QRVCopyStream(int inFd, int outFd, uint64_t length) {
  return Copy(inFd, nullptr, outFd, length);
}
