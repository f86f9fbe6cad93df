// The message sink: error lines go to it instead of standard error, and
// printing comes back when it is removed; standard output is untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive.h"
#include "capture.h"
#include "output.h"

namespace {

void Collect(std::string_view line, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

}  // namespace

TEST(MessageSinkTest, TakesErrorLinesUntilRemoved) {
  CaptureOutput capture;
  std::vector<std::string> lines;
  QRVErrLine("before");
  QRVSetMessageSink(Collect, &lines);
  QRVErrLine("one");
  QRVOutLine("report");
  QRVErrLine(std::string("two\x01", 4));
  QRVSetMessageSink(nullptr, &lines);
  QRVErrLine("after");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", std::string("two\x01", 4)}));
  EXPECT_EQ(capture.Err(), "before\nafter\n");
  EXPECT_EQ(capture.Out(), "report\n");
}

TEST(MessageSinkTest, ByteOrderWithoutThePlatformLine) {
  CaptureOutput capture;
  ByteOrderOverride saved(false);
  gNativeByteOrderIsLittleEndian = 7;
  QRVSetNativeByteOrder();
  const uint16_t probe = 1;
  EXPECT_EQ(gNativeByteOrderIsLittleEndian, *reinterpret_cast<const unsigned char*>(&probe));
  EXPECT_EQ(capture.Err(), "");
}
