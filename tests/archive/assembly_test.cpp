// Assembling archives from resource lists and reading them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "address_space_cap.h"
#include "archive_builder.h"
#include "capture.h"
#include "files.h"
#include "limited_stream.h"
#include "posix_only.h"

namespace {

// Builds one owned record per fixture, in order; callers release the list with
// QRVReleaseResourceList.
QRVResourceList MakeList(const std::vector<FixtureResource>& resources) {
  QRVResourceList list;
  for (const FixtureResource& r : resources) list.push_back(MakeRecord(r));
  return list;
}

// A record's size field counts its whole block, header and data, so these are every byte the
// writer would copy.
std::string RecordBytes(const QRVResource* record) {
  return std::string(reinterpret_cast<const char*>(record), record->size);
}

std::vector<std::string> ListBytes(const QRVResourceList& list) {
  std::vector<std::string> bytes;
  for (const QRVResource* record : list) bytes.push_back(RecordBytes(record));
  return bytes;
}

class AssemblyTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }

  // Writes `list` as an archive; returns the file's bytes.
  std::string WriteArchive(QRVResourceList& list, bool& ok, std::string& err) {
    FILE* f = tmpfile();
    CaptureOutput capture;
    ok = QRVWriteFile(f, list);
    err = capture.Err();
    // Flushing and rewinding come before the read-back: without them the buffered tail would be
    // missing and reading would start at the end.
    fflush(f);
    rewind(f);
    std::string bytes;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    return bytes;
  }

  // Reads `archive` with QRVReadFile, appending to `list`.
  bool ReadArchive(const std::string& archive, QRVResourceList& list, std::string& err) {
    WriteFile(dir_ / "a.qrv", archive);
    FILE* f = fopen((dir_ / "a.qrv").c_str(), "rb");
    CaptureOutput capture;
    bool ok = QRVReadFile(f, list);
    err = capture.Err();
    fclose(f);
    return ok;
  }

  TempDir dir_;
};

}  // namespace

// Sizes follow from a 216-byte empty archive plus 24 bytes per table entry and a 28-byte header
// plus the data per record; one 10-byte record gives 216 + 24 + 28 + 10 = 278.
TEST_F(AssemblyTest, WritesArchivesByteForByte) {
  struct Case {
    const char* name;
    std::vector<FixtureResource> resources;
    size_t size;
  } cases[] = {
      {"empty list", {}, 216},
      {"one record", {{"ZGI", 5, std::string(10, 'x')}}, 278},
      {"two records", {{"ZGI", 5, std::string(300, 'a')}, {"AIF", 6, std::string(99, 'b')}}, 719},
      {"id + flags, empty data, four-letter type",
       {{"ZGI", 100, "abc", 3}, {"TSD", -1, ""}, {"ABCD", INT32_MAX, "z", 1}},
       216 + 3 * 24 + 31 + 28 + 29},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRVResourceList list = MakeList(c.resources);
    // The copy taken before writing shows that the write leaves every record's bytes unchanged.
    const std::vector<std::string> before = ListBytes(list);
    bool ok = false;
    std::string err;
    std::string written = WriteArchive(list, ok, err);
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, "");
    EXPECT_EQ(written.size(), c.size);
    EXPECT_EQ(Hex(written), Hex(BuildArchive(c.resources)));
    EXPECT_EQ(ListBytes(list), before);
    QRVReleaseResourceList(list);
    EXPECT_TRUE(list.empty());
  }
}

// Entry 0 is a head entry with offset -1 whose nextIndex chain runs 0 to 1 to 2 and back to 0.
TEST_F(AssemblyTest, TableForTwoRecords) {
  QRVResourceList list =
      MakeList({{"ZGI", 100, std::string(300, 'a'), 3}, {"AIF", 6, std::string(99, 'b')}});
  QRVTOC toc;
  ASSERT_TRUE(QRVNewTableOfContentsFromResourceList(toc, list));
  EXPECT_EQ(toc.entryCount, 3);
  // A record's file position is offsetBase plus its offset: 188 + 76 = 264, just past the
  // two-record table, and the second record's offset is 76 + 28 + 300 = 404.
  EXPECT_EQ(toc.offsetBase, 188);
  struct Expected {
    int32_t nextIndex, offset, id;
    uint32_t length;
    std::string type;
  } expected[] = {
      {1, -1, 0, 0, std::string(4, '\0')},
      {2, 76, 103, 300, std::string("ZGI\0", 4)},
      {0, 404, 6, 99, std::string("AIF\0", 4)},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QRVTOC_Entry& e = toc.entries[i];
    EXPECT_EQ(e.nextIndex, expected[i].nextIndex);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.reserved), 4), std::string(4, '\0'));
    EXPECT_EQ(e.offset, expected[i].offset);
    EXPECT_EQ(std::string(e.type, 4), expected[i].type);
    EXPECT_EQ(e.id, expected[i].id);
    EXPECT_EQ(e.length, expected[i].length);
  }
  QRVReleaseTOC(toc);
  QRVReleaseResourceList(list);
}

// The list already holds one record, so a read appends rather than replaces; removing that record
// leaves exactly the three read.
TEST_F(AssemblyTest, ReadFileAppendsRecordsThatWriteBackIdentically) {
  const std::vector<FixtureResource> resources = {
      {"ZGI", 100, std::string(300, 'a'), 3}, {"AIF", 6, ""}, {"ABCD", -5, "xyz"}};
  const std::string archive = BuildArchive(resources);
  QRVResourceList list = MakeList({{"MSK", 1, "already there"}});
  std::string err;
  ASSERT_TRUE(ReadArchive(archive, list, err));
  EXPECT_EQ(err, "");
  ASSERT_EQ(list.size(), 4u);
  QRVResource* first = list.front();
  list.pop_front();
  std::free(first);
  QRVResourceList expected = MakeList(resources);
  EXPECT_EQ(ListBytes(list), ListBytes(expected));
  QRVReleaseResourceList(expected);

  bool ok = false;
  // The records read back write out as the same archive, byte for byte.
  EXPECT_EQ(Hex(WriteArchive(list, ok, err)), Hex(archive));
  EXPECT_TRUE(ok);
  QRVReleaseResourceList(list);
}

TEST_F(AssemblyTest, ReadFileStopsAtTheFirstRecordItCannotRead) {
  QRV_POSIX_ONLY("an address-space limit");
  const std::vector<FixtureResource> resources = {
      {"ZGI", 1, "one"}, {"ZGI", 2, "two"}, {"ZGI", 3, "three"}};
  const std::string archive = BuildArchive(resources);
  QRVResourceList list;
  std::string err;
  // Cutting the last byte leaves the third record short; the first two stay in the list and the
  // function returns false.
  EXPECT_FALSE(ReadArchive(archive.substr(0, archive.size() - 1), list, err));
  EXPECT_EQ(err, "Error reading resource 3\n");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.back()->id, 2);
  QRVReleaseResourceList(list);

  // The first 100 bytes do not reach the resource count, so nothing is appended.
  EXPECT_FALSE(ReadArchive(archive.substr(0, 100), list, err));
  EXPECT_EQ(err, "Error reading number of resources in the file.\n");
  EXPECT_TRUE(list.empty());

  // An entry asking for gigabytes fails before they are allocated.
  std::string hostile = archive;
  // The length field sits 20 bytes into the 24-byte entry; the patched value asks for nearly 4
  // GiB, and under the address-space cap a read that allocated it first would fail differently.
  PatchLE32(hostile, EntryPosition(2) + 20, 0xFFFFFFE3u);
  {
    AddressSpaceCap cap;
    EXPECT_FALSE(ReadArchive(hostile, list, err));
  }
  EXPECT_EQ(err, "Error reading resource 2\n");
  // The list was empty after the previous read, so the one record is resource 1, read before the
  // patched entry.
  EXPECT_EQ(list.size(), 1u);
  QRVReleaseResourceList(list);
}

// Writing stops at the first step that fails: the bytes before it are in the
// file, nothing after it is attempted, and the records are left as they were.
TEST_F(AssemblyTest, WriteStopsAtTheFirstFailingStep) {
  QRV_POSIX_ONLY("a stream with its own writer");
  std::vector<FixtureResource> resources;
  for (int k = 1; k <= 5; ++k)
    resources.push_back({"R" + std::to_string(k), k, std::string(40, static_cast<char>('a' + k))});
  const std::string archive = BuildArchive(resources);
  // A 144-byte QRV header and six table entries (the head entry and five records) put the FQS
  // header at byte 288.
  const size_t fqs = 144 + 24 * 6;
  const size_t third = RecordPosition(resources, 3);
  struct Case {
    const char* name;
    size_t limit;
    const char* message;
  } cases[] = {
      {"QRV header", 100, "Error writing QRV header (1).\n"},
      {"table", 150, "Error writing table of contents.\n"},
      {"FQS header", fqs + 30, "Error writing FQS header constants (2).\n"},
      {"third of five records", third + 10, "Error writing resource R3 $3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRVResourceList list = MakeList(resources);
    const std::vector<std::string> before = ListBytes(list);
    LimitedStream out(c.limit);
    CaptureOutput capture;
    EXPECT_FALSE(QRVWriteFile(out.stream(), list));
    EXPECT_EQ(capture.Err(), c.message);
    // The stream keeps exactly the archive's first `limit` bytes, so the bytes before the failing
    // step match the full archive.
    EXPECT_EQ(Hex(out.accepted()), Hex(archive.substr(0, c.limit)));
    EXPECT_EQ(ListBytes(list), before);
    QRVReleaseResourceList(list);
  }
  // Records 4 and 5 (data of 'e' and 'f') were never offered to the stream.
  QRVResourceList list = MakeList(resources);
  // Room for records 1 and 2 (28 + 40 bytes each) and 10 bytes of record 3, so the third record
  // fails.
  LimitedStream out(2 * (28 + 40) + 10);
  CaptureOutput capture;
  EXPECT_FALSE(QRVWriteResourceList(out.stream(), list));
  // requested() holds every byte offered, accepted or not; record 4's 'e' and record 5's 'f' never
  // appear, so the writer stopped at record 3.
  EXPECT_EQ(out.requested().find('e'), std::string::npos);
  EXPECT_EQ(out.requested().find('f'), std::string::npos);
  EXPECT_EQ(capture.Err(), "Error writing resource R3 $3\n");
  QRVReleaseResourceList(list);
}

TEST_F(AssemblyTest, TheLargestListIsWritten) {
  // Exactly QRV_MAX_RESOURCES records is accepted; one more is refused in the next test.
  std::vector<FixtureResource> resources(QRV_MAX_RESOURCES, FixtureResource{"TSD", 7, ""});
  QRVResourceList list = MakeList(resources);
  bool ok = false;
  std::string err;
  const std::string written = WriteArchive(list, ok, err);
  EXPECT_TRUE(ok);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(written == BuildArchive(resources));
  QRVReleaseResourceList(list);
}

// Lists no archive can describe are refused before a byte is written. The
// oversized records are 28-byte blocks whose size field claims more, so a
// writer that went ahead would read far past them.
TEST_F(AssemblyTest, RefusesListsNoArchiveCanHold) {
  QRV_POSIX_ONLY("a stream with its own writer");
  QRVResourceList tooMany = MakeList(
      std::vector<FixtureResource>(QRV_MAX_RESOURCES + 1, FixtureResource{"TSD", 7, ""}));
  QRVResourceList tooLarge = MakeList({{"A", 1, ""}, {"B", 2, ""}, {"C", 3, ""}});
  // Four table entries put the first record at 288; at 1 GiB each, record 1 ends at 288 + 2^30 and
  // record 2 at 288 + 2^31, past the signed 32-bit limit, hence resource 2 in the message.
  for (QRVResource* record : tooLarge) record->size = 0x40000000u;
  struct Case {
    const char* name;
    QRVResourceList& list;
    const char* message;
  } cases[] = {
      {"32767 records", tooMany, "Too many resources for one archive: 32767 (at most 32766).\n"},
      {"second record ends past 2 GiB", tooLarge,
       "Resources too large for one archive: resource 2 would end past byte 2147483647.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LimitedStream out(SIZE_MAX);
    CaptureOutput capture;
    EXPECT_FALSE(QRVWriteFile(out.stream(), c.list));
    // An empty requested() shows the refusal came before any byte was offered.
    EXPECT_EQ(out.requested(), "");
    EXPECT_EQ(capture.Err(), c.message);
    QRVTOC toc;
    EXPECT_FALSE(QRVNewTableOfContentsFromResourceList(toc, c.list));
    // A refused table is left with no entries allocated, so no release is needed.
    EXPECT_EQ(toc.entries, nullptr);
  }
  QRVReleaseResourceList(tooMany);
  QRVReleaseResourceList(tooLarge);

  // The records may end at the last byte a signed 32-bit position reaches
  // (a table of three entries puts the first record's data at byte 292),
  // and not one byte later: the rule of every writer of the format.
  QRVResourceList largest = MakeList({{"A", 1, ""}, {"B", 2, ""}});
  // The first record starts at 264, so it ends at INT32_MAX - 28; the second record, a bare
  // 28-byte header, then ends exactly at INT32_MAX, and its offset is INT32_MAX - 28 - 188.
  largest.front()->size = static_cast<uint32_t>(INT32_MAX) - 292;
  QRVTOC toc;
  ASSERT_TRUE(QRVNewTableOfContentsFromResourceList(toc, largest));
  EXPECT_EQ(toc.entries[2].offset, INT32_MAX - 216);
  QRVReleaseTOC(toc);
  // One byte more moves the second record's end past INT32_MAX, which is refused.
  largest.front()->size += 1;
  {
    CaptureOutput capture;
    EXPECT_FALSE(QRVNewTableOfContentsFromResourceList(toc, largest));
    EXPECT_EQ(capture.Err(),
              "Resources too large for one archive: resource 2 would end past byte 2147483647.\n");
  }
  QRVReleaseResourceList(largest);
}
