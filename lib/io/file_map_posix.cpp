// Private file views by mmap. Emscripten's file systems copy a mapped file,
// which gains nothing over reading it: none is made there.
#include "file_map.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdint>

void* QRVMapFilePrivately(FILE* file, size_t size) {
#if defined(__EMSCRIPTEN__)
  (void)file;
  (void)size;
  return nullptr;
#else
  const int fd = fileno(file);
  struct stat status;
  if (fd < 0 || size == 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<uint64_t>(status.st_size) != size)
    return nullptr;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  return view == MAP_FAILED ? nullptr : view;
#endif
}

void QRVUnmapFile(void* view, size_t size) {
#if !defined(__EMSCRIPTEN__)
  if (view != nullptr) munmap(view, size);
#else
  (void)view;
  (void)size;
#endif
}
