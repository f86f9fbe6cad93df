#include "fuzz_support.h"

#include <cstdlib>

#include "archive.h"
#include "memory_stream.h"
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
  file_ = QRVOpenMemoryStream(bytes_.data(), size);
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
