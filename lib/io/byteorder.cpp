// Host byte-order probe and in-place byte swapping.
#include <cstring>

#include "byteorder.h"
#include "output.h"

// Stays 0 until a probe runs, so any swap of little-endian data made before QRVSetNativeByteOrder
// reverses the bytes even on a little-endian host.
int32_t gNativeByteOrderIsLittleEndian = 0;

void QRVSetNativeByteOrder() {
  uint16_t probe = 0x0770;
  unsigned char bytes[2];
  std::memcpy(bytes, &probe, sizeof bytes);
  // On a little-endian host 0x0770 is stored low byte first, so the bytes read 0x70 and then 0x07.
  gNativeByteOrderIsLittleEndian = bytes[0] == 0x70 && bytes[1] == 0x07 ? 1 : 0;
}

void TestPlatformAssumptions() {
  QRVSetNativeByteOrder();
  QRVErrLine(gNativeByteOrderIsLittleEndian ? "Platform is little-endian."
                                            : "Platform is big-endian.");
}

void Swap2Bytes(bool dataIsLittleEndian, void* value) {
  if (static_cast<int32_t>(dataIsLittleEndian) == gNativeByteOrderIsLittleEndian)
    return;
  unsigned char* b = static_cast<unsigned char*>(value);
  unsigned char t = b[0];
  b[0] = b[1];
  b[1] = t;
}

void Swap4Bytes(bool dataIsLittleEndian, void* value) {
  if (static_cast<int32_t>(dataIsLittleEndian) == gNativeByteOrderIsLittleEndian)
    return;
  unsigned char* b = static_cast<unsigned char*>(value);
  unsigned char t = b[0];
  // Reverses all four bytes: 44 33 22 11 in memory becomes 11 22 33 44.
  b[0] = b[3];
  b[3] = t;
  t = b[1];
  b[1] = b[2];
  b[2] = t;
}
