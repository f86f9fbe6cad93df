// Locks taken without waiting, and the check that a name still leads to the
// file that was read.
#include "file_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "file_io.h"
#include "files.h"
#include "posix_only.h"

namespace {

class FileLockTest : public testing::Test {
 protected:
  void SetUp() override { WriteFile(path_, "archive bytes"); }
  // A new open of the file, to be locked; closed at the end of the test.
  int Open(bool exclusive) {
    bool regular = false;
    uint64_t length = 0;
    const int fd = QRVOpenRegularForLocking(path_, exclusive, regular, length);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(regular);
    EXPECT_EQ(length, 13u);
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  void TearDown() override {
    for (int fd : fds_) QRVCloseDescriptor(fd);
  }
  TempDir dir_;
  std::string path_ = dir_ / "a.qrv";
  std::vector<int> fds_;
};

// Two opens of one file, in one process as in two: a held lock refuses
// every lock that conflicts with it, at once.
TEST_F(FileLockTest, HeldLocksRefuseConflictingOnesAtOnce) {
  QRV_NATIVE_ONLY("locks that exclude each other");
  struct Case {
    bool held;
    bool asked;
    QRVLockResult expected;
  };
  const Case cases[] = {
      {true, true, QRVLockResult::kBusy},
      {true, false, QRVLockResult::kBusy},
      {false, true, QRVLockResult::kBusy},
      {false, false, QRVLockResult::kLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held ? "exclusive" : "shared") + " held, " +
                 (c.asked ? "exclusive" : "shared") + " asked");
    const int holder = Open(c.held);
    ASSERT_EQ(QRVLockFile(holder, c.held), QRVLockResult::kLocked);
    const int other = Open(c.asked);
    EXPECT_EQ(QRVLockFile(other, c.asked), c.expected);
    // Closing the holder ends its lock.
    QRVCloseDescriptor(holder);
    fds_.erase(fds_.begin());
    const int third = Open(true);
    if (c.expected == QRVLockResult::kBusy) {
      EXPECT_EQ(QRVLockFile(other, c.asked), QRVLockResult::kLocked);
      EXPECT_EQ(QRVLockFile(third, true), QRVLockResult::kBusy);
    }
    for (int fd : fds_) QRVCloseDescriptor(fd);
    fds_.clear();
  }
}

// A lock keeps other edits out, not readers: the file reads as before
// through any other open.
TEST_F(FileLockTest, ALockedFileStillReads) {
  QRV_NATIVE_ONLY("locks that exclude each other");
  ASSERT_EQ(QRVLockFile(Open(true), true), QRVLockResult::kLocked);
  const int reader = QRVOpenReadOnly(path_);
  ASSERT_GE(reader, 0);
  fds_.push_back(reader);
  char bytes[13];
  EXPECT_EQ(QRVReadAt(reader, bytes, sizeof bytes, 0), 13);
  EXPECT_EQ(std::string(bytes, sizeof bytes), "archive bytes");
  EXPECT_EQ(ReadFile(path_), "archive bytes");
}

// An exclusive lock asked through an open for reading alone is still taken,
// and still keeps every other exclusive lock out.
TEST_F(FileLockTest, AnOpenForReadingLocksAgainstExclusiveOnes) {
  QRV_NATIVE_ONLY("locks that exclude each other");
  const int reader = QRVOpenReadOnly(path_);
  ASSERT_GE(reader, 0);
  fds_.push_back(reader);
  EXPECT_EQ(QRVLockFile(reader, true), QRVLockResult::kLocked);
  EXPECT_EQ(QRVLockFile(Open(true), true), QRVLockResult::kBusy);
}

// A file this process may only read still opens for locking, and its lock
// still excludes an exclusive one.
TEST_F(FileLockTest, AReadOnlyFileLocksShared) {
  QRV_POSIX_ONLY("permission bits");
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  const int readOnly = Open(true);
  EXPECT_EQ(QRVLockFile(readOnly, true), QRVLockResult::kLocked);
  EXPECT_EQ(QRVLockFile(Open(false), false), QRVLockResult::kLocked);
  chmod(path_.c_str(), 0644);
  EXPECT_EQ(QRVLockFile(Open(true), true), QRVLockResult::kBusy);
}

// The name must still lead to the file read, unchanged: another file
// renamed over it, a write into it, or the name removed all fail the check.
// (Windows keeps the name of a removed file until its last handle closes.)
TEST_F(FileLockTest, TheNameStillLeadsToTheFileRead) {
  const int fd = Open(true);
  QRVFileIdentity read;
  ASSERT_TRUE(QRVDescriptorIdentity(fd, read));
  QRVFileIdentity named;
  ASSERT_TRUE(QRVPathIdentity(path_, named));
  EXPECT_TRUE(named == read);
  EXPECT_TRUE(QRVNameStillLeadsTo(path_, fd, read));
  // A second name for the same file leads to it too.
  EXPECT_TRUE(QRVNameStillLeadsTo(dir_.path() + "/./a.qrv", fd, read));

  // A file of the same bytes is another file.
  WriteFile(dir_ / "other", "archive bytes");
  EXPECT_FALSE(QRVNameStillLeadsTo(dir_ / "other", fd, read));
}

TEST_F(FileLockTest, ARemovedNameFailsTheCheck) {
  QRV_POSIX_ONLY("a name removed at once while its file is open");
  const int fd = Open(true);
  QRVFileIdentity read;
  ASSERT_TRUE(QRVDescriptorIdentity(fd, read));
  std::remove(path_.c_str());
  EXPECT_FALSE(QRVNameStillLeadsTo(path_, fd, read));
  QRVFileIdentity named;
  EXPECT_FALSE(QRVPathIdentity(path_, named));
}

TEST_F(FileLockTest, AFileRenamedOverTheNameFailsTheCheck) {
  QRV_POSIX_ONLY("a file renamed over one that is open");
  const int fd = Open(true);
  QRVFileIdentity read;
  ASSERT_TRUE(QRVDescriptorIdentity(fd, read));
  WriteFile(dir_ / "other", "archive bytes");
  ASSERT_EQ(std::rename((dir_ / "other").c_str(), path_.c_str()), 0);
  EXPECT_FALSE(QRVNameStillLeadsTo(path_, fd, read));
  // The lock stays with the file read, not with the name.
  EXPECT_EQ(QRVLockFile(fd, true), QRVLockResult::kLocked);
  EXPECT_EQ(QRVLockFile(Open(true), true), QRVLockResult::kLocked);
}

TEST_F(FileLockTest, AWriteIntoTheFileFailsTheCheck) {
  const int fd = Open(true);
  QRVFileIdentity read;
  ASSERT_TRUE(QRVDescriptorIdentity(fd, read));
  FILE* stream = std::fopen(path_.c_str(), "ab");
  ASSERT_NE(stream, nullptr);
  std::fputs("!", stream);
  std::fclose(stream);
  EXPECT_FALSE(QRVNameStillLeadsTo(path_, fd, read));
  QRVFileIdentity now;
  ASSERT_TRUE(QRVDescriptorIdentity(fd, now));
  EXPECT_EQ(now.size, read.size + 1);
  EXPECT_EQ(now.file, read.file);
}

}  // namespace
