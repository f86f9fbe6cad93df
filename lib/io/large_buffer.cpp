// Large zero-filled buffers, backed by large pages where the system offers
// them on request (Linux's transparent huge pages in "madvise" mode).
#include "large_buffer.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Below this a buffer gains nothing: a large page is 2 MiB.
constexpr size_t kLargeBytes = size_t{4} << 20;

void AdviseLargePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  const uintptr_t pageBytes = static_cast<uintptr_t>(page);
  const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + pageBytes - 1) / pageBytes * pageBytes;
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) / pageBytes * pageBytes;
  // Advice only: the buffer serves the same without it.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

}  // namespace

void* QRVAllocateLargeZeroed(size_t bytes) {
  void* buffer = std::calloc(bytes == 0 ? 1 : bytes, 1);
  if (buffer != nullptr && bytes >= kLargeBytes) AdviseLargePages(buffer, bytes);
  return buffer;
}
