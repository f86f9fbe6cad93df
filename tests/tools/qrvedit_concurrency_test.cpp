// qrvedit runs against one another: many at once on one archive, each
// adding a resource of its own. Whatever the timing, every run that said it
// succeeded is in the final archive and every other one said why it wrote
// nothing; a lock held on the archive refuses a run at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_builder.h"
#include "capture.h"
#include "file_io.h"
#include "file_lock.h"
#include "files.h"
#include "run_tool.h"

namespace {

// A large first record, so that each run copies for a while and the runs
// overlap.
const std::vector<FixtureResource> kBase = {
    {"TXT", 1, std::string(256 * 1024, 'x')},
    {"TXT", 2, "second"},
};

std::string Busy(const std::string& name) {
  return PlatformLine() + name + " is being edited by another process; nothing written\n";
}
std::string Changed(const std::string& name) {
  return PlatformLine() + name + " changed while it was being edited; nothing written\n";
}

std::string NoteOf(int run) { return "the note of run " + std::to_string(run); }

// Run k adds TXT $100+k; qrvedit reads IDs in hexadecimal.
int32_t IdOf(int run) { return 0x100 + run; }
std::string HexId(int run) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(IdOf(run)));
  return text;
}

// The IDs in an archive's table, in table order.
std::vector<int32_t> IdsIn(const std::string& path) {
  std::vector<int32_t> ids;
  FILE* stream = std::fopen(path.c_str(), "rb");
  if (stream == nullptr) return ids;
  QRVTOC toc;
  if (QRVReadTableOfContents(stream, toc)) {
    for (int i = 1; i < toc.entryCount; ++i) ids.push_back(toc.entries[i].id);
    QRVReleaseTOC(toc);
  }
  std::fclose(stream);
  return ids;
}

class QrveditConcurrencyTest : public testing::Test {
 protected:
  // Starts `runs` qrvedit processes at once, each adding its own resource, and
  // checks what they did; `round` names the round in failures.
  void Race(int runs, int round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of " + std::to_string(runs) + " runs");
    InitPlatformQuietly();
    WriteFile(dir_ / "a.qrv", BuildArchive(kBase));
    std::vector<int> pids;
    for (int run = 0; run < runs; ++run) {
      const std::string note = "note" + std::to_string(run) + ".txt";
      WriteFile(dir_ / note, NoteOf(run));
      pids.push_back(StartTool("qrvedit",
                               {"a.qrv", "-a", "TXT", HexId(run), note},
                               dir_.path(), dir_ / ("err" + std::to_string(run))));
    }
    std::set<int32_t> succeeded;
    for (int run = 0; run < runs; ++run) {
      const int status = WaitTool(pids[static_cast<size_t>(run)]);
      const std::string err = ReadFile(dir_ / ("err" + std::to_string(run)));
      if (status == 0) {
        EXPECT_EQ(err, PlatformLine());
        succeeded.insert(IdOf(run));
      } else if (status == 8) {
        EXPECT_EQ(err, Busy("a.qrv"));
        ++busy_;
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err, Changed("a.qrv"));
        ++changed_;
      }
    }
    EXPECT_FALSE(succeeded.empty());
    // Exactly the runs that succeeded were added, each with its own bytes,
    // and the archive is laid out as a fresh one with the same records.
    std::vector<int32_t> ids = IdsIn(dir_ / "a.qrv");
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 2), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(std::set<int32_t>(ids.begin() + 2, ids.end()), succeeded);
    EXPECT_EQ(ids.size(), 2 + succeeded.size());
    std::vector<FixtureResource> expected = kBase;
    for (size_t i = 2; i < ids.size(); ++i) expected.push_back({"TXT", ids[i], NoteOf(ids[i] - IdOf(0))});
    EXPECT_TRUE(ReadFile(dir_ / "a.qrv") == BuildArchive(expected));
    // No temporary file is left behind.
    EXPECT_EQ(ListDir(dir_.path()).size(), 1 + 2 * static_cast<size_t>(runs));
  }
  // Rounds are fewer where each run starts an emulator.
  int Rounds(int native) const { return RunsUnderEmulator() ? native / 5 : native; }
  TempDir dir_;
  int busy_ = 0;
  int changed_ = 0;
};

TEST_F(QrveditConcurrencyTest, TwoRunsAtOnceNeverLoseAnEdit) {
  for (int round = 0; round < Rounds(30); ++round) {
    Race(2, round);
    if (HasFailure()) break;
  }
}

TEST_F(QrveditConcurrencyTest, EightRunsAtOnceNeverLoseAnEdit) {
  int round = 0;
  for (; round < Rounds(10); ++round) {
    Race(8, round);
    if (HasFailure()) return;
  }
  // Where processes start slowly (under an emulator, or Windows under Wine)
  // a run can end before the next one starts: rounds go on, a few more,
  // until two runs meet.
#ifdef _WIN32
  const bool slowStarts = true;
#else
  const bool slowStarts = RunsUnderEmulator();
#endif
  constexpr int kSlowStartRounds = 12;
  for (; slowStarts && busy_ + changed_ == 0 && round < kSlowStartRounds; ++round) {
    Race(8, round);
    if (HasFailure()) return;
  }
  if (busy_ + changed_ == 0 && slowStarts)
    GTEST_SKIP() << "no two of the eight runs met in " << round << " rounds";
  // Natively eight at once always meet: the lock refused some of them.
  EXPECT_GT(busy_ + changed_, 0);
}

// A lock held on the archive, as by an edit in progress, refuses a run at
// once with status 8; the archive and its directory are as they were.
TEST_F(QrveditConcurrencyTest, AHeldLockRefusesARunAtOnce) {
  const std::string archive = BuildArchive(kBase);
  WriteFile(dir_ / "a.qrv", archive);
  WriteFile(dir_ / "note.txt", "a note");
  bool regular = false;
  uint64_t length = 0;
  const int held = QRVOpenRegularForLocking(dir_ / "a.qrv", true, regular, length);
  ASSERT_GE(held, 0);
  ASSERT_EQ(QRVLockFile(held, true), QRVLockResult::kLocked);
  RunOptions options;
  options.cwd = dir_.path();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"a.qrv", "-a", "TXT", "3", "note.txt"},
           {"-o", "out.qrv", "a.qrv", "-d", "TXT", "2"}}) {
    const ToolResult result = RunTool("qrvedit", args, options);
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Busy("a.qrv"));
  }
  EXPECT_EQ(ReadFile(dir_ / "a.qrv"), archive);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"a.qrv", "note.txt"}));
  QRVCloseDescriptor(held);
  const ToolResult result = RunTool("qrvedit", {"a.qrv", "-a", "TXT", "3", "note.txt"}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, PlatformLine());
}

}  // namespace
