#include "fuzz_support.h"

#include <cstdlib>

#include "archive.h"
#include "output.h"

void FuzzInit() {
  static bool done = false;
  if (done) return;
  done = true;
  QRVRedirectOutput(NullOutput(), NullOutput());
  TestPlatformAssumptions();
}

MemoryFile::MemoryFile(const uint8_t* data, size_t size)
    : bytes_(data, data + size), file_(nullptr) {
  // fmemopen wants a valid buffer even for zero bytes.
  if (bytes_.empty()) bytes_.reserve(1);
  file_ = fmemopen(bytes_.data(), size, "rb");
  FUZZ_CHECK(file_ != nullptr);
}

MemoryFile::~MemoryFile() { std::fclose(file_); }

FILE* NullOutput() {
  static FILE* null = std::fopen("/dev/null", "wb");
  FUZZ_CHECK(null != nullptr);
  return null;
}

void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}
