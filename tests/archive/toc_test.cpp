// Reading the table of contents and writing the fixed parts of an archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "archive.h"
#include "archive_builder.h"
#include "capture.h"
#include "devices.h"
#include "files.h"
#include "posix_only.h"

namespace {

class TocTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }

  // Reads a table from `bytes`; returns the result, the table and stderr.
  bool Read(const std::string& bytes, QRVTOC& toc, std::string& err) {
    // The bytes go to a real file because the reader takes a FILE*.
    WriteFile(dir_ / "a.qrv", bytes);
    FILE* f = fopen((dir_ / "a.qrv").c_str(), "rb");
    // Capture starts before the read, so every message the reader prints lands in err.
    CaptureOutput capture;
    bool ok = QRVReadTableOfContents(f, toc);
    fclose(f);
    err = capture.Err();
    return ok;
  }

  TempDir dir_;
};

// The 10-byte ZGI resource with ID 5 from the format's worked example.
const std::vector<FixtureResource> kOneResource = {{"ZGI", 5, std::string(10, 'x')}};

}  // namespace

// Even an empty archive yields one entry: index 0, with nextIndex 1 and offset -1.
TEST_F(TocTest, ReadsEmptyArchive) {
  QRVTOC toc;
  std::string err;
  ASSERT_TRUE(Read(BuildArchive({}), toc, err));
  EXPECT_EQ(err, "");
  EXPECT_EQ(toc.entryCount, 1);
  // offsetBase is 140 here and 164 with one resource, so it grows by 24, the size of one table
  // entry.
  EXPECT_EQ(toc.offsetBase, 140);
  EXPECT_EQ(toc.entries[0].nextIndex, 1);
  EXPECT_EQ(toc.entries[0].offset, -1);
  QRVReleaseTOC(toc);
  // Releasing the table zeroes the count and the base and clears the pointer.
  EXPECT_EQ(toc.entryCount, 0);
  EXPECT_EQ(toc.offsetBase, 0);
  EXPECT_EQ(toc.entries, nullptr);
}

TEST_F(TocTest, ReadsEntriesInHostOrder) {
  QRVTOC toc;
  std::string err;
  ASSERT_TRUE(Read(BuildArchive(kOneResource), toc, err));
  // The stored count is 1, but the table holds 2 entries because entry 0 is always present.
  EXPECT_EQ(toc.entryCount, 2);
  EXPECT_EQ(toc.offsetBase, 164);
  const QRVTOC_Entry& e = toc.entries[1];
  EXPECT_EQ(e.nextIndex, 0);
  // 164 + 76 is 240, the length of the fixed parts that the writer test below compares.
  EXPECT_EQ(e.offset, 76);
  // The three-letter type is padded to four bytes with a zero byte.
  EXPECT_EQ(std::string(e.type, 4), std::string("ZGI\0", 4));
  EXPECT_EQ(e.id, 5);
  EXPECT_EQ(e.length, 10u);
  QRVReleaseTOC(toc);
}

TEST_F(TocTest, RejectsShortAndAbsurdFilesWithoutTouchingTheTable) {
  std::string full = BuildArchive(kOneResource);
  std::string absurd = full;
  // The count is a little-endian 16-bit value at byte 138. 0x7FFF is rejected outright, 0xFFFF
  // reads as -1, and 32766 passes the count check but the file ends long before the table would.
  PatchLE16(absurd, 138, 0x7FFF);
  std::string negative = full;
  PatchLE16(negative, 138, 0xFFFF);
  std::string hugeButPlausible = full;
  PatchLE16(hugeButPlausible, 138, 32766);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty", "", "Error reading number of resources in the file.\n"},
      {"shorter than the count", full.substr(0, 139), "Error reading number of resources in the file.\n"},
      {"table cut short", full.substr(0, 144 + 24 + 23), "Error reading table of contents.\n"},
      {"count 0x7FFF", absurd, "Invalid number of resources in the file: 32767.\n"},
      {"count 0xFFFF", negative, "Invalid number of resources in the file: -1.\n"},
      {"count larger than the file", hugeButPlausible, "Error reading table of contents.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QRVTOC toc;
    // A made-up count of 7 shows that a failed read leaves the count alone and allocates nothing.
    toc.entryCount = 7;
    std::string err;
    EXPECT_FALSE(Read(c.bytes, toc, err));
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(toc.entryCount, 7);
    EXPECT_EQ(toc.entries, nullptr);
  }
}

TEST_F(TocTest, ReadsArbitraryBytesWithAPlausibleCount) {
  // The read succeeds even though every entry byte is 0xEE, so only the count and the file length
  // decide success.
  std::string junk(144 + 48, '\xEE');
  PatchLE16(junk, 138, 1);
  QRVTOC toc;
  std::string err;
  ASSERT_TRUE(Read(junk, toc, err));
  EXPECT_EQ(toc.entryCount, 2);
  QRVReleaseTOC(toc);
}

TEST_F(TocTest, WritersProduceTheFixedParts) {
  FILE* f = tmpfile();
  QRVTOC toc;
  QRVTOC_Entry entries[2];
  std::string file = BuildArchive(kOneResource);
  // Two 24-byte entries are copied as stored in the file, then swapped to host order, the order
  // the writer takes.
  std::memcpy(entries, file.data() + 144, 48);
  QRVSwapTableEntries(entries, 2);
  toc.entryCount = 2;
  toc.entries = entries;
  // The header, the table and the FQS header are written one after another and must reproduce the
  // first 240 bytes.
  ASSERT_TRUE(QRVWriteHeader(f, 1));
  ASSERT_TRUE(QRVWriteTableOfContents(f, toc));
  ASSERT_TRUE(QRVWriteFQSHeader(f, 1));
  rewind(f);
  // The buffer is larger than 240, so any extra bytes written would show up as a mismatch.
  std::string written(250, '\0');
  written.resize(fread(&written[0], 1, written.size(), f));
  fclose(f);
  EXPECT_EQ(Hex(written), Hex(file.substr(0, 240)));
}

TEST_F(TocTest, TableWriterRestoresEntriesOnBothByteOrders) {
  const std::string file = BuildArchive(kOneResource);
  for (bool little : {true, false}) {
    // The host is treated as each byte order in turn. The writer must emit file order and leave
    // the caller's entries exactly as they were.
    ByteOrderOverride host(little);
    // The table as a host of this order holds it.
    QRVTOC toc;
    QRVTOC_Entry entries[2];
    std::memcpy(entries, file.data() + 144, 48);
    QRVSwapTableEntries(entries, 2);
    toc.entryCount = 2;
    toc.entries = entries;
    QRVTOC_Entry before[2];
    std::memcpy(before, entries, 48);
    FILE* f = tmpfile();
    ASSERT_TRUE(QRVWriteTableOfContents(f, toc));
    EXPECT_EQ(std::memcmp(before, entries, 48), 0);
    rewind(f);
    std::string written(48, '\0');
    ASSERT_EQ(fread(&written[0], 1, 48, f), 48u);
    fclose(f);
    EXPECT_EQ(Hex(written), Hex(file.substr(144, 48)));
  }
}

TEST_F(TocTest, WriteFailuresAreReportedStepByStep) {
  FILE* full = OpenFullDevice();
  ASSERT_NE(full, nullptr);
  // Without buffering, each failed write is reported by the call that made it rather than at
  // close. Each writer therefore prints its own message, in call order.
  setvbuf(full, nullptr, _IONBF, 0);
  QRVTOC toc;
  QRVTOC_Entry entry{};
  toc.entryCount = 1;
  toc.entries = &entry;
  CaptureOutput capture;
  EXPECT_FALSE(QRVWriteHeader(full, 0));
  EXPECT_FALSE(QRVWriteTableOfContents(full, toc));
  EXPECT_FALSE(QRVWriteFQSHeader(full, 0));
  fclose(full);
  EXPECT_EQ(capture.Err(),
            "Error writing QRV header (1).\n"
            "Error writing table of contents.\n"
            "Error writing FQS header string (1).\n");
}
