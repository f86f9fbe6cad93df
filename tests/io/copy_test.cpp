// The streamed copy: whole ranges, ranges from an offset, short inputs,
// pipes (no kernel copy) and failed writes.
#include "copy.h"
#include "devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "files.h"
#include "posix_only.h"

namespace {

// Byte i is (i*131 + i/251) mod 256. The i/251 term shifts the sequence as i grows: byte 251 is
// 114, not 113. The bytes therefore do not simply repeat every 256, and a range read from the
// wrong offset compares unequal.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return bytes;
}

// Closes whichever descriptors are set when the scope ends. A value of -1 means none, so a test
// can take one over and reset it.
struct Fds {
  int in = -1;
  int out = -1;
  ~Fds() {
    if (in >= 0) close(in);
    if (out >= 0) close(out);
  }
};

TEST(CopyRange, CopiesRangesFromAnyOffsetAndKeepsTheInputPosition) {
  TempDir dir;
  const std::string data = Pattern(3 * 1024 * 1024 + 17);  // several fallback blocks
  WriteFile(dir / "in", data);
  struct Case {
    uint64_t offset;
    uint64_t length;
  };
  // The cases are the whole file, zero bytes at offset 5 (the output stays "head"), a 2 MiB+3
  // range from offset 1000, and the last byte alone.
  for (const Case& c : {Case{0, data.size()}, Case{5, 0}, Case{1000, 2 * 1024 * 1024 + 3},
                        Case{data.size() - 1, 1}}) {
    Fds f;
    f.in = open((dir / "in").c_str(), O_RDONLY);
    f.out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The output already holds four bytes, so the expected "head" prefix shows the copy writes at
    // the output's current position.
    ASSERT_EQ(write(f.out, "head", 4), 4);
    EXPECT_EQ(QRVCopyRange(f.in, c.offset, f.out, c.length), QRVCopyResult::kCopied);
    EXPECT_EQ(lseek(f.in, 0, SEEK_CUR), 0);
    EXPECT_EQ(ReadFile(dir / "out"), "head" + data.substr(c.offset, c.length)) << c.offset;
  }
}

TEST(CopyRange, ReportsAnInputShorterThanPromised) {
  TempDir dir;
  WriteFile(dir / "in", Pattern(100));
  Fds f;
  f.in = open((dir / "in").c_str(), O_RDONLY);
  f.out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // 40 + 61 is 101, but only 60 bytes follow offset 40. Those 60 are still written, and the result
  // is kShortInput.
  EXPECT_EQ(QRVCopyRange(f.in, 40, f.out, 61), QRVCopyResult::kShortInput);
  EXPECT_EQ(ReadFile(dir / "out"), Pattern(100).substr(40));
}

TEST(CopyStream, CopiesFromAPipeAndReportsItsEarlyEnd) {
  QRV_POSIX_ONLY("fork");
  TempDir dir;
  const std::string data = Pattern(200000);
  // With 150000, the copy stops before the child's end. With 200001, one byte more than the child
  // sends, all 200000 arrive and the input ends early.
  for (uint64_t want : {uint64_t{150000}, uint64_t{200001}}) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(pipeFds[0]);
      size_t done = 0;
      while (done < data.size()) done += static_cast<size_t>(write(pipeFds[1], data.data() + done, data.size() - done));
      _exit(0);
    }
    // The parent drops its write end, so the pipe reports end of file once the child exits.
    // Without this, the 200001 case would block.
    close(pipeFds[1]);
    Fds f;
    f.in = pipeFds[0];
    f.out = open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const QRVCopyResult result = QRVCopyStream(f.in, f.out, want);
    // The read end is closed before waiting, so a child still writing bytes that were never read
    // cannot stay blocked, and waitpid returns.
    close(f.in);
    f.in = -1;
    waitpid(child, nullptr, 0);
    if (want <= data.size()) {
      EXPECT_EQ(result, QRVCopyResult::kCopied);
      EXPECT_EQ(ReadFile(dir / "out"), data.substr(0, want));
    } else {
      EXPECT_EQ(result, QRVCopyResult::kShortInput);
      EXPECT_EQ(ReadFile(dir / "out"), data);
    }
  }
}

TEST(CopyRange, ReportsAFailedWrite) {
  TempDir dir;
  WriteFile(dir / "in", Pattern(64 * 1024));
  Fds f;
  f.in = open((dir / "in").c_str(), O_RDONLY);
  f.out = OpenFullDeviceDescriptor();
  ASSERT_GE(f.out, 0);
  EXPECT_EQ(QRVCopyRange(f.in, 0, f.out, 64 * 1024), QRVCopyResult::kWriteFailed);
  close(f.in);
  f.in = open((dir / "in").c_str(), O_WRONLY);  // not open for reading
  close(f.out);
  f.out = open((dir / "x").c_str(), O_WRONLY | O_CREAT, 0644);
  // The descriptor was opened write-only, so the first read fails before anything is written.
  EXPECT_EQ(QRVCopyRange(f.in, 0, f.out, 10), QRVCopyResult::kReadFailed);
}

}  // namespace
