/*
 * Helpers for the fuzz targets. FuzzInit points both library streams at NullOutput once per
 * process. MemoryFile copies the input into its own vector and opens a memory stream over that
 * copy. MemorySink gathers written bytes through open_memstream, or through a scratch stream on
 * Windows. FUZZ_CHECK failures print the location and abort.
 */
#include "fuzz_support.h"

#include <cstdlib>


#include "archive.h"
#include "memory_stream.h"
#include "output.h"

void FuzzInit() {
  static bool done = false;
  if (done) return;
  done = true;
  // NullOutput opens its stream once, in a function-local static, and keeps it open for the whole
  // process.
  QRVRedirectOutput(NullOutput(), NullOutput());
  TestPlatformAssumptions();
}

MemoryFile::MemoryFile(const uint8_t* data, size_t size)
    : bytes_(data, data + size), file_(nullptr) {
  // The stream is opened over bytes_ after the copy is made, so it reads from the vector for as
  // long as the object lives.
  file_ = QRVOpenMemoryStream(bytes_.data(), size);
  FUZZ_CHECK(file_ != nullptr);
}

MemoryFile::~MemoryFile() { std::fclose(file_); }

FILE* NullOutput() {
#ifdef _WIN32
  static FILE* null = std::fopen("NUL", "wb");
#else
  static FILE* null = std::fopen("/dev/null", "wb");
#endif
  FUZZ_CHECK(null != nullptr);
  return null;
}

void FuzzCheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

#ifdef _WIN32
MemorySink::MemorySink() : stream_(QRVOpenScratchStream()) { FUZZ_CHECK(stream_ != nullptr); }

std::string MemorySink::Bytes() {
  // A second call returns the bytes saved by the first call, because the stream is already closed.
  if (stream_ == nullptr) return taken_;
  std::fflush(stream_);
  std::rewind(stream_);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0) taken_.append(buffer, n);
  std::fclose(stream_);
  stream_ = nullptr;
  return taken_;
}
#else
MemorySink::MemorySink() : stream_(open_memstream(&memory_, &size_)) {
  FUZZ_CHECK(stream_ != nullptr);
}

std::string MemorySink::Bytes() {
  if (stream_ == nullptr) return taken_;
  // open_memstream sets memory_ and size_ only on flush or close, so the stream is closed before
  // they are read.
  std::fclose(stream_);
  stream_ = nullptr;
  taken_.assign(memory_, size_);
  return taken_;
}
#endif

MemorySink::~MemorySink() {
  if (stream_ != nullptr) std::fclose(stream_);
  // memory_ stays null on Windows, and free of null does nothing.
  std::free(memory_);
}
