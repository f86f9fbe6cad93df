// Safe file output: complete files or nothing, and existing files intact.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "capture.h"
#include "files.h"
#include "posix_only.h"
#include "safe_output.h"
#include "signals.h"

namespace {

mode_t ModeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

bool Write(QRVSafeOutput& out, const std::string& bytes) {
  return fwrite(bytes.data(), 1, bytes.size(), out.stream) == bytes.size();
}

// Every test runs twice: with unnamed files, and with the named temporary
// files of systems that cannot make unnamed ones.
class SafeOutput : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { QRVSafeOutputUseNamedTemporaries(GetParam()); }
  void TearDown() override { QRVSafeOutputUseNamedTemporaries(false); }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, SafeOutput, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Named" : "Unnamed");
                         });

}  // namespace

TEST_P(SafeOutput, NewFileAppearsOnlyOnCommitWithUmaskPermissions) {
  TempDir dir;
  mode_t old = umask(022);
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  umask(old);
  ASSERT_TRUE(Write(out, "hello"));
  EXPECT_FALSE(FileExists(dir / "a.bin"));
  EXPECT_EQ(QRVSafeCommit(out, false), QRVSafeCommitResult::kCommitted);
  EXPECT_EQ(ReadFile(dir / "a.bin"), "hello");
#ifdef _WIN32
  EXPECT_EQ(ModeOf(dir / "a.bin"), 0666u);  // no umask: a file that may be written
#else
  EXPECT_EQ(ModeOf(dir / "a.bin"), 0644u);
#endif
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});
}

TEST_P(SafeOutput, ReplacedFileKeepsItsPermissionsAndLinksStay) {
  QRV_POSIX_ONLY("symbolic links");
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

TEST_P(SafeOutput, DiscardAndClashLeaveTheExistingFileAndNoTemporary) {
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

// Whatever way an output ends, its descriptor is closed: the lowest free
// descriptor number is the same after as before.
TEST_P(SafeOutput, EveryEndClosesTheFile) {
  QRV_POSIX_ONLY("descriptor numbers handed out lowest first");
  const auto lowestFree = [] {
    const int probe = dup(2);
    close(probe);
    return probe;
  };
  TempDir dir;
  WriteFile(dir / "a.bin", "precious");
  const int before = lowestFree();
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "new.bin", out));
  QRVSafeDiscard(out);
  EXPECT_EQ(lowestFree(), before) << "discarded";
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  EXPECT_EQ(QRVSafeCommit(out, false), QRVSafeCommitResult::kExists);
  EXPECT_EQ(lowestFree(), before) << "refused at commit";
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);
  EXPECT_EQ(lowestFree(), before) << "committed";
}

#ifdef _WIN32
// On Windows a replacement keeps the replaced file's attributes (hidden
// here), as it keeps its permission bits elsewhere.
TEST_P(SafeOutput, ReplacedFileKeepsItsAttributes) {
  TempDir dir;
  WriteFile(dir / "a.bin", "old");
  ASSERT_TRUE(SetFileAttributesA((dir / "a.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  ASSERT_TRUE(Write(out, "new"));
  EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);
  EXPECT_EQ(ReadFile(dir / "a.bin"), "new");
  EXPECT_NE(GetFileAttributesA((dir / "a.bin").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"a.bin"});
}
#endif

TEST_P(SafeOutput, DevicesAreWrittenDirectlyAndFailuresReported) {
  QRV_POSIX_ONLY("/dev/full");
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

TEST_P(SafeOutput, MissingDirectoryFailsToOpenAndCreatesNothing) {
  QRV_POSIX_ONLY("symbolic links");
  TempDir dir;
  QRVSafeOutput out;
  EXPECT_FALSE(QRVSafeOpen(dir / "missing/a.bin", out));
  EXPECT_EQ(out.stream, nullptr);
  EXPECT_TRUE(ListDir(dir.path()).empty());
  // A user's name that leads to a directory: nothing to write into.
  ASSERT_EQ(MakeDirectory(dir / "folder"), 0);
  ASSERT_EQ(symlink("folder", (dir / "link").c_str()), 0);
  EXPECT_FALSE(QRVSafeOpen(dir / "link", out));
  EXPECT_EQ(out.stream, nullptr);
  EXPECT_EQ(ListDir(dir / "folder"), std::vector<std::string>());
}

// A file that takes the name between opening and committing a new one: kept
// without replacing, replaced with it; no temporary file either way.
TEST_P(SafeOutput, NameTakenAfterOpeningANewFile) {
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

// Made-up names never lead through anything: a link, a pipe or a device at
// the name is replaced by the file; a directory is refused.
TEST_P(SafeOutput, MadeUpNamesReplaceWhatIsThere) {
  QRV_POSIX_ONLY("symbolic links");
  TempDir dir;
  WriteFile(dir / "victim", "keep");
  ASSERT_EQ(symlink("victim", (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (dir / "device").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
  for (const char* name : {"link", "device", "pipe"}) {
    QRVSafeOutput out;
    ASSERT_TRUE(QRVSafeOpen(dir / name, out, QRVNamePolicy::kMadeName)) << name;
    ASSERT_TRUE(Write(out, name));
    EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);
    EXPECT_FALSE(IsSymbolicLink(dir / name));
    EXPECT_EQ(ReadFile(dir / name), name);
  }
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  ASSERT_EQ(MakeDirectory(dir / "folder"), 0);
  QRVSafeOutput out;
  EXPECT_FALSE(QRVSafeOpen(dir / "folder", out, QRVNamePolicy::kMadeName));
  EXPECT_EQ(ListDir(dir.path()),
            (std::vector<std::string>{"device", "folder", "link", "pipe", "victim"}));
}

// A batch names its replacements only when it is finished or full; a new
// file takes its name at once.
TEST_P(SafeOutput, BatchNamesReplacementsTogether) {
  TempDir dir;
  const size_t capacity = QRVSafeBatchCapacity();
  ASSERT_GE(capacity, 2u);
  const size_t replacements = capacity + 2;
  for (size_t i = 0; i < replacements; ++i) WriteFile(dir / std::to_string(i), "old");
  QRVSafeBatch batch;
  for (size_t i = 0; i <= replacements; ++i) {  // the last one is new
    QRVSafeOutput out;
    ASSERT_TRUE(QRVSafeOpen(dir / std::to_string(i), out, QRVNamePolicy::kMadeName));
    ASSERT_TRUE(Write(out, "new"));
    EXPECT_TRUE(QRVSafeCommitBatched(out, true, std::to_string(i), batch));
    const bool firstBatchFull = i + 1 >= capacity;
    EXPECT_EQ(ReadFile(dir / "0"), firstBatchFull ? "new" : "old") << i;
  }
  EXPECT_EQ(ReadFile(dir / std::to_string(replacements)), "new");
  EXPECT_EQ(ReadFile(dir / std::to_string(replacements - 1)), "old");
  EXPECT_TRUE(QRVSafeFinishBatch(batch));
  for (size_t i = 0; i <= replacements; ++i) EXPECT_EQ(ReadFile(dir / std::to_string(i)), "new") << i;
  EXPECT_EQ(ListDir(dir.path()).size(), replacements + 1);
}

// Any signal that ends the process and can be caught, while one file is
// being written and a batch of replacements waits, leaves the old files and
// no temporary one; the process ends as the signal ends it.
TEST_P(SafeOutput, TerminationLeavesNothingBehind) {
  QRV_POSIX_ONLY("POSIX signals");
  constexpr int kWaiting = 20;  // more than a few: every one has its name removed
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                     SIGPROF, SIGPIPE}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    for (int i = 0; i < kWaiting; ++i) WriteFile(dir / std::to_string(i), "old");
    WriteFile(dir / "a.bin", "old");
    const pid_t child = fork();
    if (child == 0) {
      QRVInstallSignalHandlers();
      QRVSafeBatch batch;
      for (int i = 0; i < kWaiting; ++i) {
        QRVSafeOutput waiting;
        if (!QRVSafeOpen(dir / std::to_string(i), waiting) || !Write(waiting, "new") ||
            !QRVSafeCommitBatched(waiting, true, std::to_string(i), batch))
          _exit(1);
      }
      QRVSafeOutput out;
      if (!QRVSafeOpen(dir / "a.bin", out)) _exit(1);
      Write(out, std::string(100000, 'x'));
      raise(signal);
      _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(ListDir(dir.path()).size(), static_cast<size_t>(kWaiting + 1));
    EXPECT_EQ(ReadFile(dir / "a.bin"), "old");
    for (int i = 0; i < kWaiting; ++i) EXPECT_EQ(ReadFile(dir / std::to_string(i)), "old");
  }
}

// A replacement keeps the replaced file's owner and group where the process
// may set them (run as root, another user's file stays theirs), and warns
// once that the file's other names (hard links) keep the old contents.
TEST_P(SafeOutput, ReplacementKeepsOwnerAndWarnsOfOtherNames) {
  QRV_POSIX_ONLY("owners and hard links");
  TempDir dir;
  WriteFile(dir / "a.bin", "old");
  ASSERT_EQ(link((dir / "a.bin").c_str(), (dir / "b.bin").c_str()), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "a.bin").c_str(), 4321, 4322), 0);
  }
  struct stat before;
  ASSERT_EQ(stat((dir / "a.bin").c_str(), &before), 0);
  QRVSafeOutput out;
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  ASSERT_TRUE(Write(out, "new"));
  {
    CaptureOutput capture;
    EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);
    EXPECT_EQ(capture.Err(), "Warning: " + (dir / "a.bin") +
                                 " had other names (hard links); they keep the old contents.\n");
  }
  EXPECT_EQ(ReadFile(dir / "a.bin"), "new");
  EXPECT_EQ(ReadFile(dir / "b.bin"), "old");
  struct stat after;
  ASSERT_EQ(stat((dir / "a.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // Now a file of one name: replaced without a word.
  ASSERT_TRUE(QRVSafeOpen(dir / "a.bin", out));
  ASSERT_TRUE(Write(out, "newer"));
  CaptureOutput capture;
  EXPECT_EQ(QRVSafeCommit(out, true), QRVSafeCommitResult::kCommitted);
  EXPECT_EQ(capture.Err(), "");
}

// A name longer than the file system holds cannot be created: the open
// fails at once and nothing is left, instead of a write that fails late.
TEST_P(SafeOutput, NameTooLongForTheFileSystemDoesNotOpen) {
  // Wine takes such names where Windows itself refuses them.
  QRV_POSIX_ONLY("a file system that refuses names past 255 bytes");
  TempDir dir;
  QRVSafeOutput out;
  errno = 0;
  EXPECT_FALSE(QRVSafeOpen(dir / std::string(300, 'n'), out));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(out.stream, nullptr);
  EXPECT_TRUE(ListDir(dir.path()).empty());
}
