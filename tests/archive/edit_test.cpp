// Writing a planned edit when the files change between the plan and the
// write: a shorter or longer archive or input file fails the write with a
// line naming the file; a full output fails it as a write.
#include "edit.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "capture.h"
#include "devices.h"
#include "file_io.h"
#include "files.h"
#include "posix_only.h"

namespace {

const std::vector<FixtureResource> kResources = {
    {"ZGI", 0x10, "first record"},
    {"TXT", 0x11, "second"},
};

class EditWriteTest : public testing::Test {
 protected:
  void SetUp() override {
    InitPlatformQuietly();
    WriteFile(dir_ / "a.qrv", BuildArchive(kResources) + "tail");
    WriteFile(dir_ / "new", "new data");
    archiveFd_ = QRVOpenReadOnly(dir_ / "a.qrv");
    inputFd_ = QRVOpenReadOnly(dir_ / "new");
    FILE* stream = fdopen(dup(archiveFd_), "rb");
    ASSERT_TRUE(QRVReadTableOfContents(stream, toc_));
    std::fclose(stream);
  }
  void TearDown() override {
    QRVReleaseTOC(toc_);
    close(archiveFd_);
    close(inputFd_);
  }
  // Plans replacing the first resource with "new" and adding it again.
  void Plan() {
    QRVEditOperation replace;
    replace.kind = QRVEditKind::kReplace;
    std::memcpy(replace.type, "ZGI", 3);
    replace.id = 0x10;
    replace.dataName = "new";
    replace.dataFd = inputFd_;
    replace.dataLength = 8;
    QRVEditOperation add = replace;
    add.kind = QRVEditKind::kAdd;
    add.id = 0x12;
    QRVEditFailure failure = QRVEditFailure::kNone;
    ASSERT_TRUE(QRVPlanEdit(archiveFd_, "a.qrv", ReadFile(dir_ / "a.qrv").size(), toc_,
                            {replace, add}, false, plan_, failure));
  }
  // Writes the plan to a new file; returns what the library said.
  std::string Write(bool expected, QRVEditFailure expectedFailure) {
    CaptureOutput capture;
    FILE* out = std::fopen((dir_ / "out.qrv").c_str(), "wb");
    QRVEditFailure failure = QRVEditFailure::kNone;
    EXPECT_EQ(QRVWriteEdit(out, archiveFd_, plan_, "out.qrv", failure), expected);
    EXPECT_EQ(failure, expectedFailure);
    std::fclose(out);
    return capture.Err();
  }
  TempDir dir_;
  int archiveFd_ = -1;
  int inputFd_ = -1;
  QRVTOC toc_;
  QRVEditPlan plan_;
};

}  // namespace

TEST_F(EditWriteTest, WritesThePlan) {
  Plan();
  EXPECT_EQ(Write(true, QRVEditFailure::kNone), "");
  std::vector<FixtureResource> expected = kResources;
  expected[0].data = "new data";
  expected.push_back({"ZGI", 0x12, "new data"});
  EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")), Hex(BuildArchive(expected) + "tail"));
  EXPECT_EQ(plan_.resultLength, static_cast<int64_t>(BuildArchive(expected).size() + 4));
}

TEST_F(EditWriteTest, ChangedFilesFailTheWrite) {
  struct Case {
    std::string file;
    size_t length;  // the file's new length
    QRVEditFailure failure;
    std::string err;
  };
  const std::string archive = ReadFile(dir_ / "a.qrv");
  const std::vector<Case> cases = {
      // Cut inside the second record, and only the tail shorter.
      {"a.qrv", archive.size() - 10, QRVEditFailure::kArchive,
       "Error reading a.qrv: the file changed during the run.\n"},
      {"a.qrv", archive.size() - 1, QRVEditFailure::kArchive,
       "Error reading a.qrv: the file changed during the run.\n"},
      {"a.qrv", archive.size() + 1, QRVEditFailure::kArchive,
       "Error reading a.qrv: the file changed during the run.\n"},
      {"new", 7, QRVEditFailure::kInput, "Error reading new: the file changed during the run.\n"},
      {"new", 9, QRVEditFailure::kInput, "Error reading new: the file changed during the run.\n"},
  };
  for (const Case& c : cases) {
    WriteFile(dir_ / "a.qrv", archive);
    WriteFile(dir_ / "new", "new data");
    Plan();
    ASSERT_EQ(truncate((dir_ / c.file).c_str(), static_cast<off_t>(c.length)), 0);
    EXPECT_EQ(Write(false, c.failure), c.err) << c.file << " " << c.length;
  }
}

// An archive cut after its table was read, planned with its old length:
// the FQS header is no longer there to read.
TEST_F(EditWriteTest, ArchiveCutBeforePlanning) {
  const int64_t length = static_cast<int64_t>(ReadFile(dir_ / "a.qrv").size());
  ASSERT_EQ(truncate((dir_ / "a.qrv").c_str(), QRV_TOC_OFFSET + 3 * QRV_TOC_ENTRY_SIZE + 10), 0);
  CaptureOutput capture;
  QRVEditFailure failure = QRVEditFailure::kNone;
  EXPECT_FALSE(QRVPlanEdit(archiveFd_, "a.qrv", length, toc_, {}, false, plan_, failure));
  EXPECT_EQ(failure, QRVEditFailure::kArchive);
  EXPECT_EQ(capture.Err(), "Error reading the headers of a.qrv\n");
}

TEST_F(EditWriteTest, FullOutputFailsAsAWrite) {
  Plan();
  CaptureOutput capture;
  FILE* out = OpenFullDevice();
  ASSERT_NE(out, nullptr);
  QRVEditFailure failure = QRVEditFailure::kNone;
  EXPECT_FALSE(QRVWriteEdit(out, archiveFd_, plan_, "/dev/full", failure));
  EXPECT_EQ(failure, QRVEditFailure::kWrite);
  std::fclose(out);
  EXPECT_EQ(capture.Err(), "Error writing output file /dev/full\n");
}
