// The tools' output layer. Every printed line is composed whole and handed
// over in one piece. Standard output and standard error are block-buffered
// when they are not terminals (line-buffered on a terminal); before anything
// goes to one stream the other is flushed, so that a reader of both streams
// in one file (2>&1) sees the lines in the order they were produced.
#ifndef QRV_OUTPUT_H
#define QRV_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One line (the text and an end of line) on standard output / error. On a
// terminal, control bytes in the text are shown escaped (\033); to files and
// pipes the bytes go as they are.
void QRVOutLine(std::string_view line);
void QRVErrLine(std::string_view line);

// A caller that wants the error lines instead of having them printed (a
// language binding, a report that carries them in its own document)
// installs a sink: while one is installed, every line meant for standard
// error goes to it, and nothing to the stream. A null sink restores printing.
// The sink belongs to the thread that installs it: only lines printed on
// that thread reach it, so threads working at once each collect their own.
typedef void (*QRVMessageSink)(std::string_view line, void* context);
void QRVSetMessageSink(QRVMessageSink sink, void* context);

// Collects the error lines printed on this thread while it lives, for a
// caller that carries them in its own document, page or exception. The sink
// that was installed before it is restored when it ends, so collectors nest.
class QRVMessageCollector {
 public:
  QRVMessageCollector();
  ~QRVMessageCollector();
  QRVMessageCollector(const QRVMessageCollector&) = delete;
  QRVMessageCollector& operator=(const QRVMessageCollector&) = delete;
  bool empty() const { return lines_.empty(); }
  // The lines joined by `separator`.
  std::string Joined(const char* separator) const;

 private:
  static void Collect(std::string_view line, void* context);
  std::vector<std::string> lines_;
  QRVMessageSink previousSink_;
  void* previousContext_;
};

// Text without an end of line on standard output.
void QRVOutText(std::string_view text);

// Raw bytes to any stream; when the stream is the tools' standard output or
// error, the other one is flushed first. Returns the number of bytes written.
size_t QRVWriteBytes(FILE* stream, const void* bytes, size_t count);

// Flushes both streams; false when standard output could not be written.
bool QRVFinishOutput();

// The status of a run that went on past an input it could not handle (not
// found, not readable, not a regular file, not a valid archive or picture,
// past the pixel budget, a resource not found, a picture whose decoding
// reported an error). Any other failure status of the run takes precedence.
constexpr int QRV_STATUS_INPUT_FAILED = 10;

// Ends a tool's run: flushes both streams and returns `status` as a shell
// sees it (its low 8 bits: -1 is 255 on every system). When
// standard output could not be written, says "Error writing standard
// output." on standard error and returns `outputFailedStatus` in place of a
// status 0 or QRV_STATUS_INPUT_FAILED (another failure status of the run
// itself stands).
int QRVFinishRun(int status, int outputFailedStatus);

// The streams the layer writes to (standard output and error unless a test
// redirected them).
FILE* QRVOutStream();
FILE* QRVErrStream();

// For tests: send the layer's output to other streams (null restores the
// standard ones).
void QRVRedirectOutput(FILE* out, FILE* err);

// printf-style formatting into a string (C99 conversions on every system:
// MinGW names that checking gnu_printf).
#ifdef __MINGW_PRINTF_FORMAT
#define QRV_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define QRV_PRINTF_FORMAT printf
#endif
std::string QRVFormat(const char* format, ...)
    __attribute__((format(QRV_PRINTF_FORMAT, 1, 2)));

#endif
