// The output layer: formatting, and the end of a run whose report could not
// be written.
#include "output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "devices.h"
#include "memory_stream.h"

TEST(Output, FormatsShortAndLongTexts) {
  EXPECT_EQ(QRVFormat("%s $%x", "ZGI", 0x4650u), "ZGI $4650");
  const std::string long_text(1000, 'x');
  EXPECT_EQ(QRVFormat("<%s>%d", long_text.c_str(), 7), "<" + long_text + ">7");
}

namespace {

// What was written to a scratch stream, which is closed.
std::string ReadBackAndClose(FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string bytes;
  char buffer[256];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0) bytes.append(buffer, n);
  std::fclose(stream);
  return bytes;
}

}  // namespace

// A report lost to a full device: one line on standard error, and the
// tool's own status in place of 0 (a failure status of the run stands).
// The status is the one a shell sees: -1 is 255 on every system.
TEST(Output, FinishRunReportsAnUnwritableReport) {
  for (int status : {0, 4, -1}) {
    FILE* full = OpenFullDevice();
    ASSERT_NE(full, nullptr);
    FILE* err = QRVOpenScratchStream();
    ASSERT_NE(err, nullptr);
    QRVRedirectOutput(full, err);
    QRVOutLine("a listing line");
    EXPECT_EQ(QRVFinishRun(status, 9), status == 0 ? 9 : status & 0xFF);
    QRVRedirectOutput(nullptr, nullptr);
    fclose(full);
    EXPECT_EQ(ReadBackAndClose(err), "Error writing standard output.\n");
  }
  // Written: the status as it was, nothing said.
  FILE* out = QRVOpenScratchStream();
  FILE* err = fopen(kNullDevice, "w");
  ASSERT_NE(out, nullptr);
  QRVRedirectOutput(out, err);
  QRVOutLine("fine");
  EXPECT_EQ(QRVFinishRun(0, 9), 0);
  EXPECT_EQ(QRVFinishRun(-1, 9), 255);
  QRVRedirectOutput(nullptr, nullptr);
  fclose(err);
  EXPECT_EQ(ReadBackAndClose(out), "fine\n");
}
