// Shared by the fuzz targets: quiet library output, in-memory input streams
// and invariant checks that stop the run on a violated property.
#ifndef QRV_FUZZ_SUPPORT_H
#define QRV_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Sends the library's output to /dev/null and sets the byte-order flag for
// the host. Runs once per process; every target calls it first.
void FuzzInit();

// A read-only stream over a private copy of the bytes, so that the sanitizers
// see reads past the input's end.
class MemoryFile {
 public:
  MemoryFile(const uint8_t* data, size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  FILE* get() const { return file_; }

 private:
  std::vector<unsigned char> bytes_;
  FILE* file_;
};

// A write stream that discards everything, open for the whole run.
FILE* NullOutput();

// A write stream whose bytes are taken back in one piece: memory through
// open_memstream on POSIX systems, a temporary file that the system
// deletes on closing on Windows, which has no open_memstream.
class MemorySink {
 public:
  MemorySink();
  ~MemorySink();
  MemorySink(const MemorySink&) = delete;
  MemorySink& operator=(const MemorySink&) = delete;
  FILE* get() const { return stream_; }
  // Closes the stream (unless `Bytes` closed it already) and returns what
  // was written to it.
  std::string Bytes();

 private:
  FILE* stream_;
  char* memory_ = nullptr;
  size_t size_ = 0;
  std::string taken_;
};

// Aborts with a message when a property the library guarantees fails.
#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : FuzzCheckFailed(#condition, __FILE__, __LINE__))
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);

#endif
