// The host's byte order and the conversion of 16-bit and 32-bit values
// between it and a file's: the archive format and the image codec both
// read little-endian fields.
#ifndef QRV_BYTEORDER_H
#define QRV_BYTEORDER_H

#include <cstdint>

// 1 on a little-endian host, 0 on a big-endian one; set by
// TestPlatformAssumptions.
extern int32_t gNativeByteOrderIsLittleEndian;

// Probes the host byte order, sets gNativeByteOrderIsLittleEndian and
// writes the platform line to standard error.
void TestPlatformAssumptions();
// Sets gNativeByteOrderIsLittleEndian as TestPlatformAssumptions does,
// printing nothing: for programs that use the library without being tools.
void QRVSetNativeByteOrder();

// Convert one 16-bit or 32-bit value in place between the given data byte
// order and the host's. The value may sit at any address (no alignment is
// assumed).
void Swap2Bytes(bool dataIsLittleEndian, void* value);
void Swap4Bytes(bool dataIsLittleEndian, void* value);

#endif
