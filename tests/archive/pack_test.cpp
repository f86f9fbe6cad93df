// Packing with the output known first: inputs go into the archive as they
// are added. Whatever the caller announced, the archive's bytes are those
// of packing without the announcement, and a pack given up leaves nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive.h"
#include "archive_builder.h"
#include "capture.h"
#include "files.h"

namespace {

const std::vector<FixtureResource> kInputs = {
    {"LVL", 100, "a small level"},
    {"TXT", 101, std::string(100000, 't')},  // copied, not buffered
    {"LVL", 102, "x"},
};
const char* const kNames[] = {"a.lvl", "b.txt", "c.lvl"};

class PackTest : public testing::Test {
 protected:
  void SetUp() override {
    InitPlatformQuietly();
    for (size_t k = 0; k < kInputs.size(); ++k) WriteFile(dir_ / kNames[k], kInputs[k].data);
  }
  // Adds the first `count` inputs, IDs from 100 on. False when one fails.
  bool AddInputs(QRVPackBuilder& pack, size_t count) {
    int32_t id = 100;
    for (size_t k = 0; k < count; ++k) {
      if (pack.Add(dir_ / kNames[k], nullptr, [&](const char*) { return id++; }) !=
          QRVPackFailure::kNone)
        return false;
    }
    return true;
  }
  std::vector<std::string> InputNames() const { return {"a.lvl", "b.txt", "c.lvl"}; }
  TempDir dir_;
};

TEST_F(PackTest, AnnouncedOrNotTheArchiveIsTheSame) {
  struct Case {
    const char* what;
    bool announce;
    size_t announced;  // inputs announced
    size_t added;      // inputs added
    const char* announcedName;
  } cases[] = {
      {"not announced", false, 0, 3, "out.qrv"},
      {"as announced", true, 3, 3, "out.qrv"},
      {"one input fewer", true, 3, 2, "out.qrv"},
      {"one input more", true, 2, 3, "out.qrv"},
      {"another output", true, 3, 3, "other.qrv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      QRVPackBuilder pack;
      if (c.announce) pack.WriteWhileAdding(dir_ / c.announcedName, false, c.announced);
      ASSERT_TRUE(AddInputs(pack, c.added));
      CaptureOutput capture;
      EXPECT_EQ(pack.Write(dir_ / "out.qrv", false), QRVPackFailure::kNone);
      EXPECT_EQ(capture.Err(), "");
    }
    const std::vector<FixtureResource> packed(kInputs.begin(), kInputs.begin() + c.added);
    EXPECT_EQ(Hex(ReadFile(dir_ / "out.qrv")), Hex(BuildArchive(packed)));
    std::vector<std::string> names = InputNames();
    names.push_back("out.qrv");
    EXPECT_EQ(ListDir(dir_.path()), names);
    std::remove((dir_ / "out.qrv").c_str());
  }
}

// A pack that stops (an input missing) or is never written leaves no file;
// an existing output is refused as ever and keeps its bytes.
TEST_F(PackTest, GivenUpOrRefusedLeavesNothing) {
  {
    QRVPackBuilder pack;
    pack.WriteWhileAdding(dir_ / "out.qrv", false, 4);
    ASSERT_TRUE(AddInputs(pack, 3));
    CaptureOutput capture;
    int32_t id = 1;
    EXPECT_EQ(pack.Add(dir_ / "missing", nullptr, [&](const char*) { return id++; }),
              QRVPackFailure::kCannotOpenInput);
  }
  {
    QRVPackBuilder pack;
    pack.WriteWhileAdding(dir_ / "out.qrv", false, 3);
    ASSERT_TRUE(AddInputs(pack, 3));
  }
  EXPECT_EQ(ListDir(dir_.path()), InputNames());

  WriteFile(dir_ / "out.qrv", "precious");
  for (const bool overwrite : {false, true}) {
    QRVPackBuilder pack;
    pack.WriteWhileAdding(dir_ / "out.qrv", overwrite, 3);
    ASSERT_TRUE(AddInputs(pack, 3));
    CaptureOutput capture;
    EXPECT_EQ(pack.Write(dir_ / "out.qrv", overwrite),
              overwrite ? QRVPackFailure::kNone : QRVPackFailure::kOutputExists);
    EXPECT_EQ(capture.Err(), overwrite ? "" : "Output file " + (dir_ / "out.qrv") + " already exists!\n");
    EXPECT_EQ(ReadFile(dir_ / "out.qrv"), overwrite ? BuildArchive(kInputs) : "precious");
  }
}

}  // namespace
