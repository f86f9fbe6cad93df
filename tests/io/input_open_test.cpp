// Inputs open only when they are regular files, and never wait on a FIFO.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "file_io.h"
#include "files.h"
#include "posix_only.h"

TEST(InputOpen, OnlyRegularFilesOpenAndEachRefusalSaysWhy) {
  TempDir dir;
  WriteFile(dir / "file", "bytes");
  ASSERT_EQ(MakeDirectory(dir / "dir"), 0);
  // The result starts as a refusal, so kOpened can only come from the call.
  QRVInputOpen result = QRVInputOpen::kCannotOpen;
  uint64_t length = 0;
  FILE* file = QRVOpenInputFile(dir / "file", result, &length);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(result, QRVInputOpen::kOpened);
  EXPECT_EQ(length, 5u);
  // Eight zeroed bytes with five read leave a terminating zero for std::string(bytes).
  char bytes[8] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 5u);
  EXPECT_EQ(std::string(bytes), "bytes");
  std::fclose(file);

  // A directory gets its own result, kDirectory, not the general kCannotOpen.
  EXPECT_EQ(QRVOpenInputFile(dir / "dir", result), nullptr);
  EXPECT_EQ(result, QRVInputOpen::kDirectory);
  EXPECT_EQ(QRVInputOpenMessage("d", result), "Input file d is a directory.");
  EXPECT_EQ(QRVOpenInputFile(dir / "absent", result), nullptr);
  EXPECT_EQ(result, QRVInputOpen::kCannotOpen);
  EXPECT_EQ(QRVInputOpenMessage("a.qrv", result), "Could not open input file a.qrv");
  // The message is built from a result alone, without opening anything.
  EXPECT_EQ(QRVInputOpenMessage("p", QRVInputOpen::kNotRegular),
            "Input file p is not a regular file.");
}

TEST(InputOpen, AFifoWithNoWriterIsRefusedAtOnce) {
  QRV_POSIX_ONLY("FIFOs");
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "x.qrv").c_str(), 0644), 0);
  // The result starts as kOpened, so kNotRegular must come from the call. If opening waited for a
  // writer, this test would never finish.
  QRVInputOpen result = QRVInputOpen::kOpened;
  EXPECT_EQ(QRVOpenInputFile(dir / "x.qrv", result), nullptr);
  EXPECT_EQ(result, QRVInputOpen::kNotRegular);
}
