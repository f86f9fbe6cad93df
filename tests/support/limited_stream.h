// A write-only stream that accepts a fixed number of bytes and refuses the
// rest (as a full disk would), keeping what it accepted and what it was
// asked to write, for tests of failing writes.
#ifndef QRV_TEST_LIMITED_STREAM_H
#define QRV_TEST_LIMITED_STREAM_H

#include <cstdio>
#include <string>

#include <sys/types.h>

class LimitedStream {
 public:
  explicit LimitedStream(size_t limit);
  ~LimitedStream();
  LimitedStream(const LimitedStream&) = delete;
  LimitedStream& operator=(const LimitedStream&) = delete;

  // Unbuffered, so each fwrite of two or more bytes reaches the limit check
  // at once (a single byte waits in the one-byte buffer for the next write).
  FILE* stream() const { return stream_; }
  // The bytes accepted, in order.
  const std::string& accepted() const { return accepted_; }
  // Every byte any write asked for, accepted or not.
  const std::string& requested() const { return requested_; }

 private:
  static ssize_t Write(void* cookie, const char* bytes, size_t count);

  size_t limit_;
  std::string accepted_;
  std::string requested_;
  FILE* stream_;
};

#endif
