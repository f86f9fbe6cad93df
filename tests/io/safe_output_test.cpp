// Safe file output: complete files or nothing, and existing files intact.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "files.h"
#include "safe_output.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

bool Write(QRVSafeOutput& out, const std::string& bytes) {
  return fwrite(bytes.data(), 1, bytes.size(), out.stream) == bytes.size();
}

}  // namespace

TEST(SafeOutput, NewFileAppearsOnlyOnCommitWithUmaskPermissions) {
  TempDir dir;
  mode_t old = umask(022);
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  umask(old);
  ASSERT_TRUE(Write(out, "hello"));
  EXPECT_FALSE(FileExists(dir / "a.bin"));
  EXPECT_EQ(QRVSafeCommit(out, false), QRVSafeCommitResult::kCommitted);
  EXPECT_EQ(ReadFile(dir / "a.bin"), "hello");
  EXPECT_EQ(ModeOf(dir / "a.bin"), 0644u);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST(SafeOutput, ReplacedFileKeepsItsPermissionsAndLinksStay) {
  TempDir dir;
  WriteFile(dir / "target", "old");
  chmod((dir / "target").c_str(), 0600);
  ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "link", out));
  ASSERT_TRUE(Write(out, "new"));
  EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);
  EXPECT_EQ(ReadFile(dir / "target"), "new");
  EXPECT_EQ(ModeOf(dir / "target"), 0600u);
  char buffer[16] = {};
  EXPECT_EQ(readlink((dir / "link").c_str(), buffer, sizeof buffer - 1), 6);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"link", "target"}));
}

TEST(SafeOutput, DiscardAndClashLeaveTheExistingFileAndNoTemporary) {
  TempDir dir;
  WriteFile(dir / "a.bin", "precious");
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  ASSERT_TRUE(Write(out, "partial"));
  QRVSafeDiscard(out);
  EXPECT_EQ(ReadFile(dir / "a.bin"), "precious");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});

  // Without replacing, a name that exists by the time of the commit is kept.
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  ASSERT_TRUE(Write(out, "other"));
  EXPECT_EQ(QRVSafeCommit(out, false), QRVSafeCommitResult::kExists);
  EXPECT_EQ(ReadFile(dir / "a.bin"), "precious");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST(SafeOutput, DevicesAreWrittenDirectlyAndFailuresReported) {
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen("/dev/null", out));
  EXPECT_TRUE(out.tempPath.empty());
  ASSERT_TRUE(Write(out, "x"));
  EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);

  // /dev/full accepts the buffered bytes and fails when they are flushed.
  ASSERT_TRUE(QRVSafeOpen("/dev/full", out));
  ASSERT_TRUE(Write(out, "x"));
  EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kWriteFailed);
}

TEST(SafeOutput, MissingDirectoryFailsToOpenAndCreatesNothing) {
  TempDir dir;
  QRVSafeOutput out;
  EXPECT_FALSE(QRVSafeOpen(dir / "missing/a.bin", out));
  EXPECT_EQ(out.stream, nullptr);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}

// A file that takes the name between opening and committing a new one: kept
// without replacing, replaced with it; no temporary file either way.
TEST(SafeOutput, NameTakenAfterOpeningANewFile) {
  TempDir dir;
  for (bool replace : {false, true}) {
    QRVSafeOutput out;
    ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
    ASSERT_TRUE(Write(out, "new"));
    WriteFile(dir / "a.bin", "appeared");
    EXPECT_EQ(QRVSafeCommit(out, replace),
              replace ? QRVSafeCommitResult::kCommitted : QRVSafeCommitResult::kExists);
    EXPECT_EQ(ReadFile(dir / "a.bin"), replace ? "new" : "appeared");
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});
    std::remove((dir / "a.bin").c_str());
  }
}
