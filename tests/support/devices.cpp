/*
 * Opens, per platform, the null device and a stream or descriptor on which every write fails.
 */
#include "devices.h"

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>

const char* const kNullDevice = "NUL";

// NUL is opened read-only, so writes through the "wb" stream over it fail.
int OpenFullDeviceDescriptor() { return _open("NUL", _O_RDONLY | _O_BINARY); }

FILE* OpenFullDevice() {
  const int fd = OpenFullDeviceDescriptor();
  return fd < 0 ? nullptr : _fdopen(fd, "wb");
}
#else
#include <unistd.h>

const char* const kNullDevice = "/dev/null";

int OpenFullDeviceDescriptor() { return open("/dev/full", O_WRONLY | O_CLOEXEC); }

FILE* OpenFullDevice() { return std::fopen("/dev/full", "wb"); }
#endif

const char* const kFullDevice = "/dev/full";
