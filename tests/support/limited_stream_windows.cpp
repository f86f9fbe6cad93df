// Windows has no stream with a writer of the program's own (fopencookie);
// the tests of refused writes that need one are skipped there.
#include <stdexcept>

#include "limited_stream.h"

LimitedStream::LimitedStream(size_t limit) : limit_(limit), stream_(nullptr) {
  throw std::runtime_error("no stream with its own writer on Windows");
}

LimitedStream::~LimitedStream() {}

ssize_t LimitedStream::Write(void*, const char*, size_t) { return -1; }
