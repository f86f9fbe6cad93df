// The devices tests write to: one that takes every byte and one that
// refuses them, as a full disk does. Windows has no device that reports a
// full disk; there a descriptor without the right to write stands in for
// it: every write through it fails, as every write to /dev/full does.
#ifndef QRV_TEST_DEVICES_H
#define QRV_TEST_DEVICES_H

#include <cstdio>

// The name of the device that takes every byte ("/dev/null", "NUL").
extern const char* const kNullDevice;

// The full device as RunOptions.stdoutPath: a tool's standard output whose
// every write fails.
extern const char* const kFullDevice;

// A stream, or a descriptor, on which every write fails.
FILE* OpenFullDevice();
int OpenFullDeviceDescriptor();

#endif
