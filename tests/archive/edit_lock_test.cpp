// A whole edit against others: a lock held elsewhere refuses it at once, and
// an archive replaced or written to while it is edited leaves it unwritten.
// The archive is changed from inside the run, while the edit is planned.
#include <gtest/gtest.h>

#include <utime.h>

#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "capture.h"
#include "edit.h"
#include "file_io.h"
#include "file_lock.h"
#include "files.h"
#include "posix_only.h"

namespace {

const std::vector<FixtureResource> kResources = {
    {"TXT", 1, "first"},
    {"TXT", 2, "second"},
};

class EditLockTest : public testing::Test {
 protected:
  void SetUp() override {
    InitPlatformQuietly();
    original_ = BuildArchive(kResources);
    WriteFile(archive_, original_);
    WriteFile(dir_ / "note.txt", "a note");
  }
  void TearDown() override {
    if (held_ >= 0) QRVCloseDescriptor(held_);
  }
  // Holds a lock on the archive, as another edit would.
  void Hold(bool exclusive) {
    bool regular = false;
    uint64_t length = 0;
    held_ = QRVOpenRegularForLocking(archive_, exclusive, regular, length);
    ASSERT_GE(held_, 0);
    ASSERT_EQ(QRVLockFile(held_, exclusive), QRVLockResult::kLocked);
  }
  // Adds TXT 3 from note.txt, to `output` when given; `during` runs while
  // the edit is planned.
  bool Edit(std::string& err, QRVEditFailure& failure, const std::string& output = "",
            std::function<void()> during = nullptr) {
    QRVEditRequest request;
    request.archive = archive_;
    QRVEditOperation add;
    add.kind = QRVEditKind::kAdd;
    std::memcpy(add.type, "TXT", 3);
    add.id = 3;
    add.dataName = dir_ / "note.txt";
    request.operations.push_back(add);
    request.hasOutput = !output.empty();
    request.output = output;
    if (during) {
      request.convert = [during](const QRVEditOperation&,
                                 const std::function<bool(std::string&)>*, std::string&) {
        during();
        return QRVEditConversion::kAsGiven;
      };
    }
    QRVEditResult result;
    CaptureOutput capture;
    const bool edited = QRVEditArchive(request, result, failure);
    err = capture.Err();
    return edited;
  }
  std::string Busy() const {
    return archive_ + " is being edited by another process; nothing written\n";
  }
  std::string Changed() const {
    return archive_ + " changed while it was being edited; nothing written\n";
  }
  TempDir dir_;
  std::string archive_ = dir_ / "a.qrv";
  std::string original_;
  int held_ = -1;
};

// Held exclusively (an edit in place), the archive is refused to any edit;
// held shared (a run that writes elsewhere), only to an edit in place.
TEST_F(EditLockTest, AHeldLockRefusesTheEditAtOnce) {
  QRV_NATIVE_ONLY("locks that exclude each other");
  struct Case {
    bool exclusive;  // the lock held
    bool toOutput;   // the edit writes elsewhere
    bool refused;
  };
  const Case cases[] = {
      {true, false, true},
      {true, true, true},
      {false, false, true},
      {false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exclusive ? "exclusive" : "shared") + " lock held, edit " +
                 (c.toOutput ? "to -o" : "in place"));
    Hold(c.exclusive);
    const std::string output = c.toOutput ? dir_ / "out.qrv" : "";
    std::string err;
    QRVEditFailure failure = QRVEditFailure::kNone;
    EXPECT_EQ(Edit(err, failure, output), !c.refused);
    EXPECT_EQ(ReadFile(archive_), original_);
    if (c.refused) {
      EXPECT_EQ(err, Busy());
      EXPECT_EQ(failure, QRVEditFailure::kBusy);
      EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "note.txt"}));
    } else {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(FileExists(output));
      std::remove(output.c_str());
    }
    QRVCloseDescriptor(held_);
    held_ = -1;
  }
  // Released, the archive is edited.
  std::string err;
  QRVEditFailure failure = QRVEditFailure::kNone;
  EXPECT_TRUE(Edit(err, failure));
  EXPECT_EQ(err, "");
  EXPECT_NE(ReadFile(archive_), original_);
}

// Another file given the archive's name while the edit runs stays; the
// edit writes nothing and says why.
TEST_F(EditLockTest, AnArchiveReplacedDuringTheEditIsLeftToTheReplacement) {
  QRV_POSIX_ONLY("a file renamed over one that is open");
  const std::string replacement = BuildArchive({{"TXT", 9, "someone else's edit"}});
  WriteFile(dir_ / "theirs", replacement);
  std::string err;
  QRVEditFailure failure = QRVEditFailure::kNone;
  EXPECT_FALSE(Edit(err, failure, "", [&] {
    ASSERT_EQ(std::rename((dir_ / "theirs").c_str(), archive_.c_str()), 0);
  }));
  EXPECT_EQ(err, Changed());
  EXPECT_EQ(failure, QRVEditFailure::kChanged);
  EXPECT_EQ(ReadFile(archive_), replacement);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "note.txt"}));
}

// Bytes written into the archive while the edit runs, its length kept,
// fail the edit just as well: its modification time tells.
TEST_F(EditLockTest, AnArchiveWrittenToDuringTheEditIsLeftAsWritten) {
  // An hour ago, so that the write is seen however coarse the clock.
  struct utimbuf old;
  old.actime = old.modtime = std::time(nullptr) - 3600;
  ASSERT_EQ(utime(archive_.c_str(), &old), 0);
  const size_t at = RecordPosition(kResources, 1) + 28;
  std::string written = original_;
  written.replace(at, 5, "FIRST");
  std::string err;
  QRVEditFailure failure = QRVEditFailure::kNone;
  EXPECT_FALSE(Edit(err, failure, "", [&] {
    FILE* stream = std::fopen(archive_.c_str(), "r+b");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, static_cast<long>(at), SEEK_SET);
    std::fputs("FIRST", stream);
    std::fclose(stream);
  }));
  EXPECT_EQ(err, Changed());
  EXPECT_EQ(failure, QRVEditFailure::kChanged);
  EXPECT_EQ(ReadFile(archive_), written);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "note.txt"}));
}

// A run that writes elsewhere keeps the archive: it reads the file it
// opened and does not care what the name leads to meanwhile.
TEST_F(EditLockTest, ARunToAnotherFileReadsTheArchiveItOpened) {
  QRV_POSIX_ONLY("a file renamed over one that is open");
  WriteFile(dir_ / "theirs", BuildArchive({{"TXT", 9, "someone else's edit"}}));
  std::string err;
  QRVEditFailure failure = QRVEditFailure::kNone;
  EXPECT_TRUE(Edit(err, failure, dir_ / "out.qrv", [&] {
    ASSERT_EQ(std::rename((dir_ / "theirs").c_str(), archive_.c_str()), 0);
  }));
  EXPECT_EQ(err, "");
  std::vector<FixtureResource> added = kResources;
  added.push_back({"TXT", 3, "a note"});
  EXPECT_EQ(ReadFile(dir_ / "out.qrv"), BuildArchive(added));
}

}  // namespace
