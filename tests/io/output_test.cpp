// The output layer: formatting, and the end of a run whose report could not
// be written.
#include "output.h"
#include "posix_only.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

TEST(Output, FormatsShortAndLongTexts) {
  EXPECT_EQ(QRVFormat("%s $%x", "ZGI", 0x4650u), "ZGI $4650");
  const std::string long_text(1000, 'x');
  EXPECT_EQ(QRVFormat("<%s>%d", long_text.c_str(), 7), "<" + long_text + ">7");
}

// A report lost to a full device: one line on standard error, and the
// tool's own status in place of 0 (a failure status of the run stands).
TEST(Output, FinishRunReportsAnUnwritableReport) {
  QRV_POSIX_ONLY("/dev/full");
  for (int status : {0, 4}) {
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    char* errText = nullptr;
    size_t errLength = 0;
    FILE* err = open_memstream(&errText, &errLength);
    QRVRedirectOutput(full, err);
    QRVOutLine("a listing line");
    EXPECT_EQ(QRVFinishRun(status, 9), status == 0 ? 9 : status);
    QRVRedirectOutput(nullptr, nullptr);
    fclose(err);
    fclose(full);
    EXPECT_EQ(std::string(errText, errLength), "Error writing standard output.\n");
    std::free(errText);
  }
  // Written: the status as it was, nothing said.
  char* outText = nullptr;
  size_t outLength = 0;
  FILE* out = open_memstream(&outText, &outLength);
  FILE* err = fopen("/dev/null", "w");
  QRVRedirectOutput(out, err);
  QRVOutLine("fine");
  EXPECT_EQ(QRVFinishRun(0, 9), 0);
  QRVRedirectOutput(nullptr, nullptr);
  fclose(out);
  fclose(err);
  EXPECT_EQ(std::string(outText, outLength), "fine\n");
  std::free(outText);
}
