// Byte-order probe and swapping, on both settings of the flag.
#include <gtest/gtest.h>

#include <cstring>

#include "byteorder.h"
#include "capture.h"

// TestPlatformAssumptions is expected to set the flag from the host and write one line to standard
// error. The expected values come from the host itself, so this test passes on either kind of
// host.
TEST(ByteOrder, ProbeSetsFlagAndPrintsPlatformLine) {
  CaptureOutput capture;
  TestPlatformAssumptions();
  uint16_t probe = 1;
  unsigned char first;
  // Only on a little-endian host is the first byte in memory of the 16-bit value 1 equal to 1.
  std::memcpy(&first, &probe, 1);
  EXPECT_EQ(gNativeByteOrderIsLittleEndian, first == 1 ? 1 : 0);
  EXPECT_EQ(capture.Err(), first == 1 ? "Platform is little-endian.\n" : "Platform is big-endian.\n");
  EXPECT_EQ(capture.Out(), "");
}

TEST(ByteOrder, SwapsOnlyWhenDataOrderDiffersFromHost) {
  for (bool hostLittle : {true, false}) {
    ByteOrderOverride host(hostLittle);
    for (bool dataLittle : {true, false}) {
      unsigned char two[2] = {0x12, 0x34};
      unsigned char four[4] = {0x12, 0x34, 0x56, 0x78};
      Swap2Bytes(dataLittle, two);
      Swap4Bytes(dataLittle, four);
      // Bytes are reversed only when the host and data orders differ. For example, a little-endian
      // host reading big-endian data turns 12 34 56 78 into 78 56 34 12.
      bool swapped = hostLittle != dataLittle;
      SCOPED_TRACE(testing::Message() << "host little " << hostLittle << " data little " << dataLittle);
      EXPECT_EQ(two[0], swapped ? 0x34 : 0x12);
      EXPECT_EQ(two[1], swapped ? 0x12 : 0x34);
      EXPECT_EQ(four[0], swapped ? 0x78 : 0x12);
      EXPECT_EQ(four[1], swapped ? 0x56 : 0x34);
      EXPECT_EQ(four[2], swapped ? 0x34 : 0x56);
      EXPECT_EQ(four[3], swapped ? 0x12 : 0x78);
      // The conversion is its own inverse.
      Swap4Bytes(dataLittle, four);
      EXPECT_EQ(four[0], 0x12);
      EXPECT_EQ(four[3], 0x78);
    }
  }
}

TEST(ByteOrder, SwapWorksAtUnalignedAddresses) {
  ByteOrderOverride host(true);
  unsigned char buffer[7] = {0, 0xA5, 0x7E, 0x70, 0x01, 0, 0};
  // The four bytes start at offset 1, which is not 4-aligned. On a little-endian host, big-endian
  // data A5 7E 70 01 becomes 01 70 7E A5.
  Swap4Bytes(false, buffer + 1);
  EXPECT_EQ(buffer[1], 0x01);
  EXPECT_EQ(buffer[4], 0xA5);
}
