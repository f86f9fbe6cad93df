#include "limited_stream.h"

#include <cerrno>

LimitedStream::LimitedStream(size_t limit) : limit_(limit) {
  cookie_io_functions_t functions = {nullptr, &LimitedStream::Write, nullptr, nullptr};
  stream_ = fopencookie(this, "wb", functions);
  setvbuf(stream_, nullptr, _IONBF, 0);
}

LimitedStream::~LimitedStream() { fclose(stream_); }

ssize_t LimitedStream::Write(void* cookie, const char* bytes, size_t count) {
  LimitedStream* self = static_cast<LimitedStream*>(cookie);
  self->requested_.append(bytes, count);
  size_t room = self->limit_ - self->accepted_.size();
  if (room == 0) {
    // Refused as 0 bytes written: the C library takes -1 from a cookie
    // writer for EOF and would report the whole fwrite as done.
    errno = ENOSPC;
    return 0;
  }
  size_t taken = count < room ? count : room;
  self->accepted_.append(bytes, taken);
  return static_cast<ssize_t>(taken);
}
