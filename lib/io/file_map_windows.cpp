// Windows: no file views; the files are read.
#include "file_map.h"

void* QRVMapFilePrivately(FILE* file, size_t size) {
  (void)file;
  (void)size;
  return nullptr;
}

void QRVUnmapFile(void* view, size_t size) {
  (void)view;
  (void)size;
}
