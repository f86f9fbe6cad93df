// Line output with cross-flushing between standard output and error.
#include "output.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <mutex>

#include "file_status.h"
#include "terminal_text.h"

namespace {

constexpr size_t kBlockSize = 64 * 1024;
// A block for standard output this large (a band of an image's rows, which
// fills most of a buffer) goes out in a write of its own: copying it through
// the buffer would cost as much as making it.
constexpr size_t kDirectWrite = kBlockSize / 4;
constexpr size_t kLargestWrite = size_t{1} << 30;

// The streams are the process's; they are set up once, by whichever thread
// first writes (a binding may write from several threads at once).
FILE* gOut = nullptr;
FILE* gErr = nullptr;
std::atomic<bool> gInitialised{false};
std::mutex gInitialising;
bool gStdoutBuffered = false;
bool gStderrBuffered = false;
bool gOutIsTerminal = false;
bool gOutFailed = false;  // a write to standard output past its buffer failed
bool gErrIsTerminal = false;
// The sink is each thread's own: a caller collecting the messages of its
// own work never gets another thread's lines, and removing its sink leaves
// the other threads' sinks in place.
thread_local QRVMessageSink gSink = nullptr;
thread_local void* gSinkContext = nullptr;

// The C library ignores the size when it is not given the buffer itself.
char gOutBuffer[kBlockSize];
char gErrBuffer[kBlockSize];

void SetBuffering(FILE* stream, char* buffer) {
  int mode = QRVIsTerminal(stream) ? _IOLBF : _IOFBF;
  setvbuf(stream, buffer, mode, kBlockSize);
}

void Init() {
  if (gInitialised.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(gInitialising);
  if (gInitialised.load(std::memory_order_relaxed)) return;
  if (gOut == nullptr) gOut = stdout;
  if (gErr == nullptr) gErr = stderr;
  // setvbuf is only allowed before the first output on a stream.
  if (gOut == stdout && !gStdoutBuffered) {
    SetBuffering(stdout, gOutBuffer);
    gStdoutBuffered = true;
  }
  if (gErr == stderr && !gStderrBuffered) {
    SetBuffering(stderr, gErrBuffer);
    gStderrBuffered = true;
  }
  gOutIsTerminal = QRVIsTerminal(gOut);
  gErrIsTerminal = QRVIsTerminal(gErr);
  gInitialised.store(true, std::memory_order_release);
}

bool IsTerminal(FILE* stream) {
  return (stream == gOut && gOutIsTerminal) || (stream == gErr && gErrIsTerminal);
}

FILE* Other(FILE* stream) {
  if (stream == gOut) return gErr;
  if (stream == gErr) return gOut;
  return nullptr;
}

void WriteLine(FILE* stream, std::string_view line, bool endOfLine) {
  Init();
  if (FILE* other = Other(stream)) fflush(other);
  if (IsTerminal(stream) && QRVNeedsTerminalEscape(line)) {
    const std::string shown = QRVEscapeForTerminal(line);
    fwrite(shown.data(), 1, shown.size(), stream);
  } else {
    fwrite(line.data(), 1, line.size(), stream);
  }
  if (endOfLine) putc('\n', stream);
}

}  // namespace

void QRVOutLine(std::string_view line) { WriteLine(QRVOutStream(), line, true); }
void QRVErrLine(std::string_view line) {
  if (gSink != nullptr) {
    gSink(line, gSinkContext);
    return;
  }
  WriteLine(QRVErrStream(), line, true);
}

void QRVSetMessageSink(QRVMessageSink sink, void* context) {
  gSink = sink;
  gSinkContext = sink != nullptr ? context : nullptr;
}

QRVMessageCollector::QRVMessageCollector()
    : previousSink_(gSink), previousContext_(gSinkContext) {
  QRVSetMessageSink(Collect, this);
}

QRVMessageCollector::~QRVMessageCollector() {
  QRVSetMessageSink(previousSink_, previousContext_);
}

void QRVMessageCollector::Collect(std::string_view line, void* context) {
  static_cast<QRVMessageCollector*>(context)->lines_.emplace_back(line);
}

std::string QRVMessageCollector::Joined(const char* separator) const {
  std::string text;
  for (size_t k = 0; k < lines_.size(); ++k) {
    if (k > 0) text += separator;
    text += lines_[k];
  }
  return text;
}
void QRVOutText(std::string_view text) { WriteLine(QRVOutStream(), text, false); }

size_t QRVWriteBytes(FILE* stream, const void* bytes, size_t count) {
  Init();
  FILE* other = Other(stream);
  if (other != nullptr) fflush(other);
  if (count == 0) return 0;
  // A large block for standard output (an image, or a band of one) goes
  // out in one write of its own, without first being copied into the
  // buffer.
  const int fd = fileno(stream);
  if (stream == gOut && count >= kDirectWrite && fd >= 0 && fflush(stream) == 0) {
    const char* next = static_cast<const char*>(bytes);
    size_t left = count;
    while (left > 0) {
      // At most 1 GiB a call: Windows counts a write's bytes in 32 bits.
      const size_t chunk = left < kLargestWrite ? left : kLargestWrite;
      const ssize_t n = write(fd, next, chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        gOutFailed = true;  // as the stream's error flag would record it
        return count - left;
      }
      next += n;
      left -= static_cast<size_t>(n);
    }
    return count;
  }
  return fwrite(bytes, 1, count, stream);
}

bool QRVFinishOutput() {
  Init();
  bool ok = fflush(gOut) == 0 && !ferror(gOut) && !gOutFailed;
  fflush(gErr);
  return ok;
}

int QRVFinishRun(int status, int outputFailedStatus) {
  // The status as a shell sees it, the same on every system: -1 is 255.
  status &= 0xFF;
  if (QRVFinishOutput()) return status;
  QRVErrLine("Error writing standard output.");
  fflush(gErr);
  return status == 0 || status == QRV_STATUS_INPUT_FAILED ? outputFailedStatus : status;
}

FILE* QRVOutStream() {
  Init();
  return gOut;
}

FILE* QRVErrStream() {
  Init();
  return gErr;
}

void QRVRedirectOutput(FILE* out, FILE* err) {
  if (gInitialised) {
    fflush(gOut);
    fflush(gErr);
  }
  gOut = out;
  gErr = err;
  gOutFailed = false;
  gInitialised.store(false, std::memory_order_release);
  Init();
}

std::string QRVFormat(const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    va_end(again);
    return text;
  }
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}
