// Memory streams on POSIX systems: fmemopen reads the bytes where they are.
#include <cstdio>

#include "memory_stream.h"

FILE* QRVOpenScratchStream() { return std::tmpfile(); }

FILE* QRVOpenMemoryStream(const void* bytes, size_t size) {
  // fmemopen wants a buffer even for no bytes.
  static char empty;
  void* buffer = size == 0 ? &empty : const_cast<void*>(bytes);
  return fmemopen(buffer, size, "rb");
}
