// Captures what the library prints through the output layer, for unit tests.
#ifndef QRV_TEST_CAPTURE_H
#define QRV_TEST_CAPTURE_H

#include <cstdio>
#include <string>

class CaptureOutput {
 public:
  CaptureOutput();
  ~CaptureOutput();
  CaptureOutput(const CaptureOutput&) = delete;
  CaptureOutput& operator=(const CaptureOutput&) = delete;
  // Everything printed so far on each stream.
  std::string Out();
  std::string Err();

 private:
  FILE* out_;
  FILE* err_;
};

// Sets the byte-order flag for the length of a scope (to run the swapping
// paths of the other byte order on this host), restoring it afterwards.
class ByteOrderOverride {
 public:
  explicit ByteOrderOverride(bool littleEndian);
  ~ByteOrderOverride();

 private:
  int saved_;
};

// Runs TestPlatformAssumptions once with its line captured, so the flag is
// right for the host.
void InitPlatformQuietly();

#endif
