// Questions about paths: which names count as taken, for the user's names
// and for names a tool makes up, and which streams share a file.
#include "file_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "devices.h"
#include "files.h"
#include "posix_only.h"

TEST(FileStatus, NamesTakenForUsersAndForMadeUpNames) {
  QRV_POSIX_ONLY("symbolic links");
  TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_EQ(symlink("file", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  const struct {
    const char* name;
    bool forUser;
    bool forMadeName;
  } cases[] = {
      {"file", true, true},   {"link", true, true},  {"dangling", false, true},
      {"pipe", true, true},   {"absent", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QRVNameTaken(dir / c.name, QRVNamePolicy::kUserName), c.forUser) << c.name;
    EXPECT_EQ(QRVNameTaken(dir / c.name, QRVNamePolicy::kMadeName), c.forMadeName) << c.name;
  }
}

TEST(FileStatus, StreamsShareAFileOnlyWhenTheyDo) {
  TempDir dir;
  FILE* a = fopen((dir / "a").c_str(), "w");
  FILE* b = fopen((dir / "b").c_str(), "w");
  FILE* again = fopen((dir / "a").c_str(), "a");
  ASSERT_TRUE(a != nullptr && b != nullptr && again != nullptr);
  EXPECT_TRUE(QRVStreamsShareAFile(a, again));
  EXPECT_FALSE(QRVStreamsShareAFile(a, b));
  fclose(a);
  fclose(b);
  fclose(again);
}

// Files and the null device are no terminal (on Windows, NUL is a character
// device as a console is, and the C library's isatty takes it for one).
TEST(FileStatus, OnlyATerminalIsATerminal) {
  TempDir dir;
  FILE* file = std::fopen((dir / "f").c_str(), "wb");
  FILE* null = std::fopen(kNullDevice, "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_NE(null, nullptr);
  EXPECT_FALSE(QRVIsTerminal(file));
  EXPECT_FALSE(QRVIsTerminal(null));
  std::fclose(file);
  std::fclose(null);
}
