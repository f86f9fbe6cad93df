/*
 * Points the library's output at two scratch streams for a CaptureOutput's lifetime and reads them
 * back whole. ByteOrderOverride saves and restores the global byte-order flag in the same scoped
 * way, and InitPlatformQuietly runs TestPlatformAssumptions inside a capture whose text is
 * dropped.
 */
#include "capture.h"

#include "archive.h"
#include "memory_stream.h"
#include "output.h"

namespace {

// Flushes so that buffered text counts, reads from the start, then seeks back to the end so that
// later prints append. A failing ftell gives an empty string.
std::string Contents(FILE* stream) {
  fflush(stream);
  long end = ftell(stream);
  std::string text(end > 0 ? static_cast<size_t>(end) : 0, '\0');
  rewind(stream);
  if (!text.empty()) text.resize(fread(&text[0], 1, text.size(), stream));
  fseek(stream, 0, SEEK_END);
  return text;
}

}  // namespace

CaptureOutput::CaptureOutput() : out_(QRVOpenScratchStream()), err_(QRVOpenScratchStream()) {
  QRVRedirectOutput(out_, err_);
}

CaptureOutput::~CaptureOutput() {
  QRVRedirectOutput(nullptr, nullptr);
  fclose(out_);
  fclose(err_);
}

std::string CaptureOutput::Out() { return Contents(out_); }
std::string CaptureOutput::Err() { return Contents(err_); }

ByteOrderOverride::ByteOrderOverride(bool littleEndian) : saved_(gNativeByteOrderIsLittleEndian) {
  gNativeByteOrderIsLittleEndian = littleEndian ? 1 : 0;
}

ByteOrderOverride::~ByteOrderOverride() { gNativeByteOrderIsLittleEndian = saved_; }

void InitPlatformQuietly() {
  CaptureOutput quiet;
  TestPlatformAssumptions();
}
