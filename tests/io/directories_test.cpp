// Output directories made with their missing parents: which paths are made,
// which are refused, and which component a refusal names.
#include "directories.h"

#include <gtest/gtest.h>

#include <string>

#include "files.h"
#include "posix_only.h"

TEST(Directories, MakesWhatIsMissingAndNamesWhatStopsIt) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  const std::string longName(300, 'n');  // past every system's name length
  const struct {
    std::string path;  // under dir
    QRVMakeDirectoryResult result;
    std::string failed;  // under dir; empty when made
  } cases[] = {
      {"a", QRVMakeDirectoryResult::kReady, ""},
      {"a", QRVMakeDirectoryResult::kReady, ""},
      {"b/c/d", QRVMakeDirectoryResult::kReady, ""},
      {"b//c/./e/", QRVMakeDirectoryResult::kReady, ""},
      {"file", QRVMakeDirectoryResult::kNotADirectory, "file"},
      {"file/sub/more", QRVMakeDirectoryResult::kNotADirectory, "file"},
      {"b/c/d/" + longName + "/x", QRVMakeDirectoryResult::kCannotCreate, "b/c/d/" + longName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 40));
    std::string failed = "stale";
    EXPECT_EQ(QRVMakeDirectories(dir / c.path, failed), c.result);
    EXPECT_EQ(failed, c.failed.empty() ? "" : dir / c.failed);
  }
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a", "b", "file"}));
  EXPECT_EQ(ListDir(dir / "b/c"), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(ReadFile(dir / "file"), "x");

  // The current directory, named or not, is there.
  std::string failed;
  EXPECT_EQ(QRVMakeDirectories("", failed), QRVMakeDirectoryResult::kReady);
  EXPECT_EQ(QRVMakeDirectories(".", failed), QRVMakeDirectoryResult::kReady);
}

TEST(Directories, TheMessageNamesTheDirectoryAndTheComponent) {
  EXPECT_EQ(QRVMakeDirectoriesMessage("f/a/b", QRVMakeDirectoryResult::kNotADirectory, "f"),
            "Could not create directory f/a/b: f is not a directory.");
  EXPECT_EQ(QRVMakeDirectoriesMessage("r/a/b", QRVMakeDirectoryResult::kCannotCreate, "r/a"),
            "Could not create directory r/a");
}

// A link on the way is followed (the directory is the user's name); one
// that leads nowhere is something there, and no directory replaces it.
TEST(Directories, LinksOnTheWay) {
  QRV_POSIX_ONLY("symbolic links");
  TempDir dir;
  ASSERT_EQ(MakeDirectory(dir / "real"), 0);
  ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir / "dangling").c_str()), 0);
  std::string failed;
  EXPECT_EQ(QRVMakeDirectories(dir / "link/new/deeper", failed), QRVMakeDirectoryResult::kReady);
  EXPECT_EQ(ListDir(dir / "real/new"), std::vector<std::string>{"deeper"});
  EXPECT_EQ(QRVMakeDirectories(dir / "dangling/new", failed),
            QRVMakeDirectoryResult::kNotADirectory);
  EXPECT_EQ(failed, dir / "dangling");
  EXPECT_FALSE(FileExists(dir / "nowhere"));
}
