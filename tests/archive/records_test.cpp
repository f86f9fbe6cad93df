// Resource records: reading and checking against the table, writing,
// extracting, making from loose files, copying.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "archive.h"
#include "address_space_cap.h"
#include "archive_builder.h"
#include "capture.h"
#include "files.h"
#include "limited_stream.h"
#include "posix_only.h"

namespace {

// Offsets of the fields within a table entry and a record header.
constexpr size_t kEntryOffset = 8;
constexpr size_t kEntryType = 12;
constexpr size_t kEntryID = 16;
constexpr size_t kEntryLength = 20;
constexpr size_t kRecordType = 0;
constexpr size_t kRecordSize = 24;

std::string ReadAll(FILE* f) {
  fflush(f);
  rewind(f);
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  return bytes;
}

// The record's bytes as written with or without its header.
std::string Written(QRVResource* record, bool withHeader) {
  FILE* f = tmpfile();
  EXPECT_TRUE(QRVWriteResource(f, record, withHeader));
  std::string bytes = ReadAll(f);
  fclose(f);
  return bytes;
}

std::string HeaderBytes(const QRVResource* record) {
  return std::string(reinterpret_cast<const char*>(record), 28);
}

class RecordsTest : public testing::Test {
 protected:
  void SetUp() override { InitPlatformQuietly(); }

  // Opens `bytes` as a file for reading; closed at the end of the test.
  FILE* Open(const std::string& bytes) {
    std::string path = dir_ / ("f" + std::to_string(files_.size()));
    WriteFile(path, bytes);
    FILE* f = fopen(path.c_str(), "rb");
    files_.push_back(f);
    return f;
  }

  void TearDown() override {
    for (FILE* f : files_) fclose(f);
  }

  // Reads the table of `archive` and record `index`, capturing stderr.
  bool ReadRecord(const std::string& archive, int32_t index, QRVResource*& record,
                  std::string& err) {
    FILE* f = Open(archive);
    QRVTOC toc;
    EXPECT_TRUE(QRVReadTableOfContents(f, toc));
    CaptureOutput capture;
    bool ok = QRVReadResource(f, toc, index, record);
    QRVReleaseTOC(toc);
    err = capture.Err();
    EXPECT_EQ(capture.Out(), "");
    return ok;
  }

  // Extracts record `index` of `archive`; returns the bytes written.
  std::string Extract(const std::string& archive, int32_t index, bool& ok, std::string& err) {
    FILE* f = Open(archive);
    QRVTOC toc;
    EXPECT_TRUE(QRVReadTableOfContents(f, toc));
    FILE* out = tmpfile();
    CaptureOutput capture;
    ok = QRVExtractResource(f, out, toc, index);
    err = capture.Err();
    QRVReleaseTOC(toc);
    std::string bytes = ReadAll(out);
    fclose(out);
    return bytes;
  }

  TempDir dir_;
  std::vector<FILE*> files_;
};

const std::vector<FixtureResource> kTwoResources = {
    {"ZGI", 5, std::string(300, 'a')}, {"AIF", 6, std::string(99, 'b')}};

}  // namespace

TEST_F(RecordsTest, NewResourceFromWholeFileAndFromAPart) {
  const std::string data = "0123456789";
  QRVResource* record = nullptr;
  CaptureOutput capture;
  ASSERT_TRUE(QRVNewResourceFromFile(Open(data), "ZGI", 7, 0, record));
  EXPECT_EQ(record->size, 38u);
  EXPECT_EQ(record->flags, 0);
  EXPECT_EQ(HeaderBytes(record).substr(8, 12), std::string(12, '\0'));
  // Written whole it is the archive's record; without header the file.
  std::vector<FixtureResource> fixture = {{"ZGI", 7, data}};
  EXPECT_EQ(Hex(Written(record, true)),
            Hex(BuildArchive(fixture).substr(RecordPosition(fixture, 1), 38)));
  EXPECT_EQ(Written(record, false), data);
  std::free(record);

  // An explicit length reads from the current position; a four-letter type
  // fills all four bytes.
  FILE* f = Open(data);
  fseek(f, 2, SEEK_SET);
  ASSERT_TRUE(QRVNewResourceFromFile(f, "ABCDE", -1, 5, record));
  EXPECT_EQ(record->size, 33u);
  EXPECT_EQ(HeaderBytes(record).substr(0, 4), "ABCD");
  EXPECT_EQ(record->id, -1);
  EXPECT_EQ(Written(record, false), "23456");
  std::free(record);
  EXPECT_EQ(capture.Err(), "");
}

// A stream that cannot be measured (a pipe) is read to its end, empty or
// not.
TEST_F(RecordsTest, NewResourceFromAPipe) {
  QRV_POSIX_ONLY("fork");
  for (const std::string& data : {std::string("abc"), std::string(200000, 'p'), std::string()}) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    FILE* pipeStream = fdopen(pipeEnds[0], "rb");
    files_.push_back(pipeStream);
    const pid_t writer = fork();
    if (writer == 0) {
      close(pipeEnds[0]);
      for (size_t done = 0; done < data.size();)
        done += static_cast<size_t>(write(pipeEnds[1], data.data() + done, data.size() - done));
      _exit(0);
    }
    close(pipeEnds[1]);
    QRVResource* record = nullptr;
    CaptureOutput capture;
    const bool made = QRVNewResourceFromFile(pipeStream, "ZGI", 1, 0, record);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(made, !data.empty());
    if (made) {
      EXPECT_EQ(record->size, 28 + data.size());
      EXPECT_EQ(Written(record, false), data);
      std::free(record);
    }
    EXPECT_EQ(capture.Err(), data.empty() ? "Error finding file length (input file may be empty).\n" : "");
  }
}

TEST_F(RecordsTest, NewResourceFromFileFailures) {
  QRV_POSIX_ONLY("an address-space limit");
  struct Case {
    const char* name;
    FILE* in;
    uint32_t length;
    const char* message;
  } cases[] = {
      {"empty file", Open(""), 0, "Error finding file length (input file may be empty).\n"},
      {"length past the end", Open("0123456789"), 11, "Error reading resource data from file.\n"},
      {"length beyond the size field", Open("0123456789"), 0xFFFFFFE4u,
       "Error reading resource data from file.\n"},
      {"huge length past the end", Open("0123456789"), 0xFFFFFFE3u,
       "Error reading resource data from file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AddressSpaceCap cap;
    QRVResource* record = nullptr;
    CaptureOutput capture;
    EXPECT_FALSE(QRVNewResourceFromFile(c.in, "ZGI", 1, c.length, record));
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(capture.Err(), c.message);
  }
}

// A file whose length plus the header does not fit the 32-bit size field is
// refused, not wrapped to a tiny record (a sparse file: nothing is stored).
TEST_F(RecordsTest, NewResourceRefusesFileTooLongForTheSizeField) {
  QRV_NATIVE_ONLY("files of 4 GiB");
  std::string path = dir_ / "huge";
  WriteFile(path, "");
  std::filesystem::resize_file(path, 0xFFFFFFE4u);
  FILE* f = fopen(path.c_str(), "rb");
  files_.push_back(f);
  QRVResource* record = nullptr;
  CaptureOutput capture;
  EXPECT_FALSE(QRVNewResourceFromFile(f, "ZGI", 1, 0, record));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(capture.Err(), "Error reading resource data from file.\n");
}

TEST_F(RecordsTest, ReadsRecordsInHostOrder) {
  const std::string archive = BuildArchive(kTwoResources);
  ASSERT_EQ(archive.size(), 719u);
  for (int index : {1, 2}) {
    SCOPED_TRACE(index);
    QRVResource* record = nullptr;
    std::string err;
    ASSERT_TRUE(ReadRecord(archive, index, record, err));
    EXPECT_EQ(err, "");
    const FixtureResource& expected = kTwoResources[index - 1];
    EXPECT_EQ(record->id, expected.id);
    EXPECT_EQ(record->size, 28 + expected.data.size());
    EXPECT_EQ(Hex(Written(record, true)),
              Hex(archive.substr(RecordPosition(kTwoResources, index), record->size)));
    std::free(record);
  }
}

TEST_F(RecordsTest, OutOfRangeIndexFailsSilently) {
  const std::string archive = BuildArchive(kTwoResources);
  for (int32_t index : {-1, 3, INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(index);
    QRVResource* record = nullptr;
    std::string err;
    EXPECT_FALSE(ReadRecord(archive, index, record, err));
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(err, "");
    bool ok = true;
    EXPECT_EQ(Extract(archive, index, ok, err), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, "");
  }
}

// Checks against the entry warn and the record is still handed over; what
// extraction then writes is bounded by the bytes read for the record.
TEST_F(RecordsTest, ChecksAgainstTheEntryWarnAndExtractionStaysInTheBlock) {
  const std::string data = "0123456789";
  const size_t entry = EntryPosition(1);
  const size_t rec = RecordPosition({{"ZGI", 0, data}}, 1);
  struct Case {
    const char* name;
    FixtureResource resource;
    std::function<void(std::string&)> patch;
    std::string err;
    std::string extracted;
  } cases[] = {
      {"consistent, id 100 + flags 3 = entry id 103", {"ZGI", 100, data, 3}, [](std::string&) {}, "", data},
      {"entry id without the flags", {"ZGI", 100, data, 3},
       [&](std::string& a) { PatchLE32(a, entry + kEntryID, 100); },
       "Resource 1 ID (103) does not match expected ID 100\n", data},
      {"id + flags wraps as a 32-bit sum", {"ZGI", INT32_MAX, data, 1}, [](std::string&) {}, "", data},
      {"wrapped sum printed signed", {"ZGI", INT32_MAX, data, 1},
       [&](std::string& a) { PatchLE32(a, entry + kEntryID, 0); },
       "Resource 1 ID (-2147483648) does not match expected ID 0\n", data},
      {"type", {"ZGI", 1, data},
       [&](std::string& a) { a.replace(rec + kRecordType, 4, std::string("AIF\0", 4)); },
       "Resource 1 type (AIF) does not match expected type ZGI\n", data},
      // The bytes after a four-letter type (the ids 103 and 100) differ and
      // must not take part.
      {"four-letter types match", {"ZGIX", 100, data, 3}, [](std::string&) {}, "", data},
      {"four-letter types differ", {"ZGIX", 100, data, 3},
       [&](std::string& a) { a[entry + kEntryType + 3] = 'Y'; },
       "Resource 1 type (ZGIX) does not match expected type ZGIY\n", data},
      {"size inside the block keeps its meaning", {"ZGI", 1, data},
       [&](std::string& a) { PatchLE32(a, rec + kRecordSize, 30); },
       "Resource 1 size (30) does not match expected size 38\n", data.substr(0, 2)},
      {"size past the block", {"ZGI", 1, data},
       [&](std::string& a) { PatchLE32(a, rec + kRecordSize, 1000000); },
       "Resource 1 size (1000000) does not match expected size 38\n", data},
      {"size shorter than the header", {"ZGI", 1, data},
       [&](std::string& a) { PatchLE32(a, rec + kRecordSize, 5); },
       "Resource 1 size (5) does not match expected size 38\n", data},
      {"all three, in order", {"ZGI", 1, data},
       [&](std::string& a) {
         a.replace(rec + kRecordType, 4, std::string("AIF\0", 4));
         PatchLE32(a, entry + kEntryID, 2);
         PatchLE32(a, rec + kRecordSize, 0xFFFFFFFFu);
       },
       "Resource 1 type (AIF) does not match expected type ZGI\n"
       "Resource 1 ID (1) does not match expected ID 2\n"
       "Resource 1 size (4294967295) does not match expected size 38\n",
       data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = BuildArchive({c.resource});
    c.patch(archive);
    QRVResource* record = nullptr;
    std::string err;
    ASSERT_TRUE(ReadRecord(archive, 1, record, err));
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(Written(record, false), c.extracted);
    std::free(record);
    bool ok = false;
    EXPECT_EQ(Extract(archive, 1, ok, err), c.extracted);
    EXPECT_TRUE(ok);
    EXPECT_EQ(err, c.err);
  }
}

// Entries that place their record outside the file fail before anything of
// their size is allocated.
TEST_F(RecordsTest, RefusesRecordsOutsideTheFile) {
  QRV_POSIX_ONLY("an address-space limit");
  const std::string archive = BuildArchive(kTwoResources);
  const size_t entry2 = EntryPosition(2);
  const uint32_t offset2 = 404;
  struct Case {
    const char* name;
    size_t position;
    uint32_t value;
  } cases[] = {
      {"length one byte past the end", entry2 + kEntryLength, 100},
      {"length + 28 wraps in 32 bits", entry2 + kEntryLength, 0xFFFFFFFFu},
      {"length + 28 just fits 32 bits", entry2 + kEntryLength, 0xFFFFFFE3u},
      {"negative position", entry2 + kEntryOffset, static_cast<uint32_t>(-1000)},
      {"most negative offset", entry2 + kEntryOffset, 0x80000000u},
      {"largest offset", entry2 + kEntryOffset, 0x7FFFFFFFu},
      {"record starts at the end", entry2 + kEntryOffset, offset2 + 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string patched = archive;
    PatchLE32(patched, c.position, c.value);
    QRVResource* record = nullptr;
    std::string err;
    AddressSpaceCap cap;
    EXPECT_FALSE(ReadRecord(patched, 2, record, err));
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(err, "Error reading resource 2\n");
  }
  // A file cut inside the last record.
  QRVResource* record = nullptr;
  std::string err;
  EXPECT_FALSE(ReadRecord(archive.substr(0, archive.size() - 1), 2, record, err));
  EXPECT_EQ(err, "Error reading resource 2\n");
  // A record that ends exactly at the end of the file is read.
  ASSERT_TRUE(ReadRecord(archive, 2, record, err));
  std::free(record);
}

TEST_F(RecordsTest, EmptyRecordWritesNothingWithoutHeader) {
  QRVResource* record = MakeRecord({"ZGI", 1, ""});
  EXPECT_EQ(Written(record, false), "");
  EXPECT_EQ(Written(record, true).size(), 28u);
  std::free(record);
}

// The fields are converted for the write only, and restored also when the
// write fails. With the flag set to the other byte order the same values go
// out byte-reversed, which runs the swapping branch on this host.
TEST_F(RecordsTest, WriteConvertsFieldsAndRestoresThemOnFailure) {
  QRV_POSIX_ONLY("a stream with its own writer");
  const FixtureResource fixture = {"ZGI", 0x1A2B, "0123456789", 3};
  const std::string fileRecord =
      BuildArchive({fixture}).substr(RecordPosition({fixture}, 1), 38);
  const bool hostLittle = gNativeByteOrderIsLittleEndian == 1;
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "flag little-endian" : "flag big-endian");
    ByteOrderOverride flag(little);
    std::string expected = fileRecord;
    if (little != hostLittle) {
      for (size_t field : {QRV_RECORD_ID_OFFSET, QRV_RECORD_FLAGS_OFFSET, QRV_RECORD_SIZE_OFFSET})
        std::reverse(expected.begin() + field, expected.begin() + field + 4);
    }
    QRVResource* record = MakeRecord(fixture);
    const std::string before = HeaderBytes(record);
    EXPECT_EQ(Hex(Written(record, true)), Hex(expected));
    EXPECT_EQ(HeaderBytes(record), before);

    for (bool withHeader : {true, false}) {
      LimitedStream full(5);
      CaptureOutput capture;
      EXPECT_FALSE(QRVWriteResource(full.stream(), record, withHeader));
      EXPECT_EQ(HeaderBytes(record), before);
      EXPECT_EQ(full.accepted(), expected.substr(withHeader ? 0 : 28, 5));
      EXPECT_EQ(capture.Err(), "Error writing resource ZGI $1a2b\n");
    }
    std::free(record);
  }
  // The id is printed in lower-case hex without leading zeros, the type
  // as at most four bytes.
  QRVResource* record = MakeRecord({"ZGIX", -1, "xy"});
  LimitedStream full(0);
  CaptureOutput capture;
  EXPECT_FALSE(QRVWriteResource(full.stream(), record, false));
  EXPECT_EQ(capture.Err(), "Error writing resource ZGIX $ffffffff\n");
  std::free(record);
}

// A record whose size falls short of its own header (made by hand) is
// refused instead of writing a wrapped length from past its block.
TEST_F(RecordsTest, WriteRefusesSizeShorterThanTheHeader) {
  QRV_POSIX_ONLY("a stream with its own writer");
  QRVResource* record = MakeRecord({"ZGI", 0x10, "abc"});
  record->size = 5;
  for (bool withHeader : {true, false}) {
    LimitedStream out(1000);
    CaptureOutput capture;
    EXPECT_FALSE(QRVWriteResource(out.stream(), record, withHeader));
    EXPECT_EQ(out.requested(), "");
    EXPECT_EQ(capture.Err(), "Error writing resource ZGI $10\n");
  }
  std::free(record);
}

TEST_F(RecordsTest, CopyIsIndependentAndMayTakeANewID) {
  QRVResource* source = MakeRecord({"AIF", 9, "some data", 2});
  QRVResource* same = nullptr;
  QRVResource* renumbered = nullptr;
  ASSERT_TRUE(QRVCopyResource(source, same, -1));
  ASSERT_TRUE(QRVCopyResource(source, renumbered, 5));
  EXPECT_NE(same, source);
  EXPECT_EQ(std::memcmp(same, source, source->size), 0);
  EXPECT_EQ(renumbered->id, 5);
  renumbered->id = source->id;
  EXPECT_EQ(std::memcmp(renumbered, source, source->size), 0);
  std::free(source);
  std::free(same);
  std::free(renumbered);
}
