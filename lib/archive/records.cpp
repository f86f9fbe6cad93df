// Resource records: one block holding the 28-byte record header and the
// data. Reading one from an archive and checking it against its table entry,
// writing it (whole or data only), extracting it, making one from a loose
// file, and copying one.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "archive.h"
#include "copy.h"
#include "digest.h"
#include "file_io.h"
#include "output.h"
#include "record_read.h"

namespace {

constexpr uint64_t kMaxRecordSize = QRV_MAX_RECORD_SIZE;

unsigned char* RecordBytes(QRVResource* resource) {
  return reinterpret_cast<unsigned char*>(resource);
}

// Converts id, size and flags between file (little-endian) and host order.
void SwapRecordFields(QRVResource* resource) {
  unsigned char* base = RecordBytes(resource);
  Swap4Bytes(true, base + QRV_RECORD_ID_OFFSET);
  Swap4Bytes(true, base + QRV_RECORD_SIZE_OFFSET);
  Swap4Bytes(true, base + QRV_RECORD_FLAGS_OFFSET);
}

// id + flags as the table stores it: a 32-bit sum that wraps.
int32_t EntryID(const QRVResource* resource) {
  uint32_t sum = static_cast<uint32_t>(resource->id) +
                 static_cast<uint32_t>(resource->flags);
  int32_t id;
  std::memcpy(&id, &sum, sizeof id);
  return id;
}

// Seeks to an absolute 64-bit position; false when it is negative, does not
// fit the platform's file offsets, or the seek fails.
bool SeekTo(FILE* stream, int64_t position) {
  if (position < 0 || static_cast<uint64_t>(position) >
                          static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
    return false;
  return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
}


void ReportReadError(int32_t index) {
  QRVErrLine(QRVFormat("Error reading resource %d", static_cast<int>(index)));
}

// QRVPlaceRecord, with a message for a valid index whose record is not
// wholly inside the file: checked before anything is allocated or read for
// it.
bool LocateRecord(const QRVTOC& toc, int32_t index, int64_t fileLength, int64_t& position,
                  uint64_t& expectedSize) {
  if (index < 0 || index >= toc.entryCount || toc.entries == nullptr) return false;
  if (QRVPlaceRecord(toc, index, fileLength, position, expectedSize)) return true;
  ReportReadError(index);
  return false;
}

// The three checks of a record against its entry; each mismatch is a
// warning line.
void CheckAgainstEntry(const QRVResource* record, const QRVTOC_Entry& entry,
                       int32_t index, uint64_t expectedSize) {
  const int i = static_cast<int>(index);
  const std::string recordType = QRVTypeText(record->type);
  const std::string entryType = QRVTypeText(entry.type);
  if (recordType != entryType)
    QRVErrLine(QRVFormat("Resource %d type (%s) does not match expected type %s", i,
                         recordType.c_str(), entryType.c_str()));
  const int32_t recordID = EntryID(record);
  if (recordID != entry.id)
    QRVErrLine(QRVFormat("Resource %d ID (%d) does not match expected ID %d", i,
                         static_cast<int>(recordID), static_cast<int>(entry.id)));
  if (record->size != expectedSize)
    QRVErrLine(QRVFormat("Resource %d size (%u) does not match expected size %llu", i,
                         static_cast<unsigned>(record->size),
                         static_cast<unsigned long long>(expectedSize)));
}

}  // namespace

void QRVReportRecordWriteError(const QRVResource* resource) {
  QRVErrLine(QRVFormat("Error writing resource %s $%x", QRVTypeText(resource->type).c_str(),
                       static_cast<unsigned>(resource->id)));
}

// A regular file's length comes from its descriptor, which leaves the
// stream's position and buffer alone; other streams are measured by seeking
// to their end.
int64_t QRVStreamLength(FILE* stream) {
  const int64_t length = QRVRegularFileLength(fileno(stream));
  if (length >= 0) return length;
  if (fseeko(stream, 0, SEEK_END) != 0) return -1;
  off_t end = ftello(stream);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

namespace {

// The length of the archive whose table `toc` is: as measured when the
// table was read, or now.
int64_t ArchiveLength(FILE* archive, const QRVTOC& toc) {
  return toc.fileLength >= 0 ? toc.fileLength : QRVStreamLength(archive);
}

}  // namespace

bool QRVReadResource(FILE* archive, const QRVTOC& toc, int32_t index,
                     QRVResource*& resource) {
  if (index < 0 || index >= toc.entryCount || toc.entries == nullptr) return false;
  return QRVReadResourceWithin(archive, toc, index, ArchiveLength(archive, toc), resource);
}

bool QRVPlaceRecord(const QRVTOC& toc, int32_t index, int64_t fileLength, int64_t& position,
                    uint64_t& size) {
  if (index < 0 || index >= toc.entryCount || toc.entries == nullptr) return false;
  const QRVTOC_Entry& entry = toc.entries[index];
  size = static_cast<uint64_t>(entry.length) + QRV_RECORD_HEADER_SIZE;
  position = static_cast<int64_t>(toc.offsetBase) + static_cast<int64_t>(entry.offset);
  return position >= 0 && fileLength >= 0 && size <= kMaxRecordSize && position <= fileLength &&
         size <= static_cast<uint64_t>(fileLength - position);
}

namespace {

// Reads `count` bytes at `offset` without the descriptor's position, in as
// many reads as the system takes.
bool ReadWholeAt(int fd, void* bytes, size_t count, uint64_t offset) {
  unsigned char* at = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = QRVReadAt(fd, at, count, offset);
    if (n <= 0) return false;
    at += n;
    count -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Record `index` of a file of `fileLength` bytes, its block read by
// `readBlock(block, position, size)` and checked against its entry.
template <typename ReadBlock>
bool ReadRecord(const QRVTOC& toc, int32_t index, int64_t fileLength, ReadBlock readBlock,
                QRVResource*& resource) {
  int64_t position = 0;
  uint64_t expectedSize = 0;
  if (!LocateRecord(toc, index, fileLength, position, expectedSize)) return false;
  const QRVTOC_Entry& entry = toc.entries[index];

  const size_t blockSize = static_cast<size_t>(expectedSize);
  QRVResource* record = static_cast<QRVResource*>(std::malloc(blockSize));
  if (record == nullptr) {
    QRVErrLine(QRVFormat("Memory allocation error while reading resource %d",
                         static_cast<int>(index)));
    return false;
  }
  if (!readBlock(record, position, blockSize)) {
    ReportReadError(index);
    std::free(record);
    return false;
  }
  SwapRecordFields(record);
  CheckAgainstEntry(record, entry, index, expectedSize);

  // The size field came from the file and was only warned about. Every later
  // use of the record trusts it, so one that reaches past the block (or
  // falls short of the header) is replaced by the block's real size.
  if (record->size < QRV_RECORD_HEADER_SIZE || record->size > expectedSize)
    record->size = static_cast<uint32_t>(expectedSize);

  resource = record;
  return true;
}

}  // namespace

bool QRVReadResourceWithin(FILE* archive, const QRVTOC& toc, int32_t index,
                           int64_t fileLength, QRVResource*& resource) {
  return ReadRecord(
      toc, index, fileLength,
      [archive](QRVResource* block, int64_t position, size_t size) {
        return SeekTo(archive, position) && fread(block, 1, size, archive) == size;
      },
      resource);
}

bool QRVReadResourceAt(int fd, const QRVTOC& toc, int32_t index, QRVResource*& resource) {
  if (index < 0 || index >= toc.entryCount || toc.entries == nullptr) return false;
  return ReadRecord(
      toc, index, QRVRegularFileLength(fd),
      [fd](QRVResource* block, int64_t position, size_t size) {
        return ReadWholeAt(fd, block, size, static_cast<uint64_t>(position));
      },
      resource);
}

bool QRVWriteResource(FILE* out, QRVResource* resource, bool withHeader) {
  const uint32_t size = resource->size;
  // A size short of the header describes no block that can be written.
  bool written = size >= QRV_RECORD_HEADER_SIZE;
  if (written) {
    const unsigned char* start =
        withHeader ? RecordBytes(resource) : resource->data();
    const size_t count = withHeader ? size : size - QRV_RECORD_HEADER_SIZE;
    SwapRecordFields(resource);
    written = QRVWriteBytes(out, start, count) == count;
    SwapRecordFields(resource);
  }
  if (!written) {
    QRVReportRecordWriteError(resource);
    return false;
  }
  return true;
}

bool QRVWriteRecordHeader(FILE* out, QRVResource* header) {
  SwapRecordFields(header);
  const bool written =
      QRVWriteBytes(out, RecordBytes(header), QRV_RECORD_HEADER_SIZE) == QRV_RECORD_HEADER_SIZE;
  SwapRecordFields(header);
  if (!written) QRVReportRecordWriteError(header);
  return written;
}

namespace {

// Whether the data can go from file to file without passing through memory:
// both streams have descriptors, and the output is not one of the streams
// the output layer orders.
bool CanCopyBetween(FILE* in, FILE* out) {
  return fileno(in) >= 0 && fileno(out) >= 0 && out != QRVOutStream() && out != QRVErrStream();
}

// Extraction without holding the record: its header is read and checked as
// a whole record's would be, then its data bytes are copied in large blocks
// from the archive to `out`.
bool ExtractByCopy(FILE* archive, FILE* out, const QRVTOC& toc, int32_t index) {
  QRVResource header;
  int64_t dataPosition = 0;
  if (!QRVReadRecordHeader(archive, toc, index, header, dataPosition)) return false;
  if (fflush(out) != 0) {
    QRVReportRecordWriteError(&header);
    return false;
  }
  switch (QRVCopyRange(fileno(archive), static_cast<uint64_t>(dataPosition), fileno(out),
                       header.size - QRV_RECORD_HEADER_SIZE)) {
    case QRVCopyResult::kCopied:
      return true;
    case QRVCopyResult::kShortInput:
    case QRVCopyResult::kReadFailed:
      ReportReadError(index);
      return false;
    case QRVCopyResult::kWriteFailed:
      break;
  }
  QRVReportRecordWriteError(&header);
  return false;
}

}  // namespace

bool QRVReadRecordHeader(FILE* archive, const QRVTOC& toc, int32_t index, QRVResource& header,
                         int64_t& dataPosition) {
  int64_t position = 0;
  uint64_t expectedSize = 0;
  if (!LocateRecord(toc, index, ArchiveLength(archive, toc), position, expectedSize)) return false;
  if (QRVReadAt(fileno(archive), &header, QRV_RECORD_HEADER_SIZE, static_cast<uint64_t>(position)) !=
      static_cast<ssize_t>(QRV_RECORD_HEADER_SIZE)) {
    ReportReadError(index);
    return false;
  }
  SwapRecordFields(&header);
  CheckAgainstEntry(&header, toc.entries[index], index, expectedSize);
  // A size field that reaches past the entry's record (or falls short of
  // the header) was only warned about: the entry's length decides then.
  if (header.size < QRV_RECORD_HEADER_SIZE || header.size > expectedSize)
    header.size = static_cast<uint32_t>(expectedSize);
  dataPosition = position + QRV_RECORD_HEADER_SIZE;
  return true;
}

namespace {

// The block that a digesting extraction reads and writes at a time.
constexpr size_t kDigestBlock = 1 << 18;

}  // namespace

bool QRVExtractResourceDigesting(FILE* archive, FILE* out, const QRVTOC& toc, int32_t index,
                                 QRVDigester& digester, uint64_t& length) {
  if (fileno(archive) < 0) {
    // No descriptor to read at offsets: the record is read whole.
    QRVResource* record = nullptr;
    if (!QRVReadResource(archive, toc, index, record)) return false;
    const size_t count = record->size - QRV_RECORD_HEADER_SIZE;
    digester.Update(record->data(), count);
    const bool written = QRVWriteResource(out, record, false);
    std::free(record);
    if (written) length = count;
    return written;
  }
  QRVResource header;
  int64_t dataPosition = 0;
  if (!QRVReadRecordHeader(archive, toc, index, header, dataPosition)) return false;
  // The bytes pass through memory once: digested, then written.
  std::vector<unsigned char> block(kDigestBlock);
  const uint64_t total = header.size - QRV_RECORD_HEADER_SIZE;
  uint64_t done = 0;
  while (done < total) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), total - done));
    const ssize_t n = QRVReadAt(fileno(archive), block.data(), want,
                                static_cast<uint64_t>(dataPosition) + done);
    if (n <= 0) {
      ReportReadError(index);
      return false;
    }
    const size_t got = static_cast<size_t>(n);
    digester.Update(block.data(), got);
    if (QRVWriteBytes(out, block.data(), got) != got) {
      QRVReportRecordWriteError(&header);
      return false;
    }
    done += got;
  }
  length = total;
  return true;
}

bool QRVExtractResource(FILE* archive, FILE* out, const QRVTOC& toc,
                        int32_t index) {
  if (CanCopyBetween(archive, out)) return ExtractByCopy(archive, out, toc, index);
  QRVResource* record = nullptr;
  if (!QRVReadResource(archive, toc, index, record)) return false;
  bool written = QRVWriteResource(out, record, false);
  std::free(record);
  return written;
}

namespace {

// The number of data bytes a new record takes from `in`: the whole stream
// when `length` is 0, otherwise `length`, which the stream must hold (when
// it can tell). False with a message when the record cannot hold them.
bool MeasureInput(FILE* in, uint32_t& length) {
  if (length == 0) {
    if (fseeko(in, 0, SEEK_END) != 0) {
      QRVErrLine("Error seeking to the end of input file.");
      return false;
    }
    const off_t end = ftello(in);
    if (end <= 0) {
      QRVErrLine("Error finding file length (input file may be empty).");
      return false;
    }
    // The record's size field must hold the data length plus the header.
    if (static_cast<uint64_t>(end) + QRV_RECORD_HEADER_SIZE > kMaxRecordSize ||
        fseeko(in, 0, SEEK_SET) != 0) {
      QRVErrLine("Error reading resource data from file.");
      return false;
    }
    length = static_cast<uint32_t>(end);
  } else if (static_cast<uint64_t>(length) + QRV_RECORD_HEADER_SIZE > kMaxRecordSize) {
    QRVErrLine("Error reading resource data from file.");
    return false;
  } else {
    // A length the stream cannot supply is refused before it is allocated
    // (when the stream can tell where it ends; a pipe cannot).
    const off_t here = ftello(in);
    if (here >= 0) {
      const int64_t end = QRVStreamLength(in);
      const bool restored = fseeko(in, here, SEEK_SET) == 0;
      if (!restored || (end >= 0 && (end < here || static_cast<uint64_t>(end - here) < length))) {
        QRVErrLine("Error reading resource data from file.");
        return false;
      }
    }
  }
  return true;
}

void FillHeader(QRVResource* record, const char* type, int32_t id, uint32_t length) {
  std::memset(record, 0, QRV_RECORD_HEADER_SIZE);
  if (type != nullptr) {
    for (size_t i = 0; i < sizeof record->type && type[i] != '\0'; ++i)
      record->type[i] = type[i];
  }
  record->id = id;
  record->size = static_cast<uint32_t>(length + QRV_RECORD_HEADER_SIZE);
}

}  // namespace

bool QRVNewResourceHeader(const char* type, int32_t id, int64_t length, QRVResource*& header) {
  if (length <= 0) {
    QRVErrLine("Error finding file length (input file may be empty).");
    return false;
  }
  if (static_cast<uint64_t>(length) + QRV_RECORD_HEADER_SIZE > kMaxRecordSize) {
    QRVErrLine("Error reading resource data from file.");
    return false;
  }
  QRVResource* record = static_cast<QRVResource*>(std::malloc(QRV_RECORD_HEADER_SIZE));
  if (record == nullptr) {
    QRVErrLine("Memory allocation error while creating new resource from file.");
    return false;
  }
  FillHeader(record, type, id, static_cast<uint32_t>(length));
  header = record;
  return true;
}

namespace {

// Reads a stream that cannot be measured (a pipe) to its end into a new
// record. False with a message when it is empty, unreadable or too long for
// a record.
bool ReadUnmeasured(FILE* in, const char* type, int32_t id, QRVResource*& resource) {
  constexpr size_t kFirstBlock = 64 * 1024;
  size_t capacity = kFirstBlock;
  size_t length = 0;
  unsigned char* block = static_cast<unsigned char*>(std::malloc(QRV_RECORD_HEADER_SIZE + capacity));
  for (;;) {
    if (block == nullptr) {
      QRVErrLine("Memory allocation error while creating new resource from file.");
      return false;
    }
    length += fread(block + QRV_RECORD_HEADER_SIZE + length, 1, capacity - length, in);
    if (length < capacity) break;
    if (QRV_RECORD_HEADER_SIZE + uint64_t{capacity} >= kMaxRecordSize) {
      std::free(block);
      QRVErrLine("Error reading resource data from file.");
      return false;
    }
    const uint64_t larger = std::min<uint64_t>(uint64_t{capacity} * 2,
                                               kMaxRecordSize - QRV_RECORD_HEADER_SIZE + 1);
    capacity = static_cast<size_t>(larger);
    unsigned char* grown =
        static_cast<unsigned char*>(std::realloc(block, QRV_RECORD_HEADER_SIZE + capacity));
    if (grown == nullptr) std::free(block);
    block = grown;
  }
  if (ferror(in) || length == 0) {
    std::free(block);
    QRVErrLine(length == 0 ? "Error finding file length (input file may be empty)."
                           : "Error reading resource data from file.");
    return false;
  }
  QRVResource* record = reinterpret_cast<QRVResource*>(block);
  FillHeader(record, type, id, static_cast<uint32_t>(length));
  resource = record;
  return true;
}

}  // namespace

bool QRVNewResourceFromFile(FILE* in, const char* type, int32_t id,
                            uint32_t length, QRVResource*& resource) {
  // A stream without an end to seek to (a pipe) is read to its end.
  if (length == 0 && fseeko(in, 0, SEEK_END) != 0 && errno == ESPIPE)
    return ReadUnmeasured(in, type, id, resource);
  if (!MeasureInput(in, length)) return false;

  const size_t blockSize = static_cast<size_t>(length) + QRV_RECORD_HEADER_SIZE;
  QRVResource* record = static_cast<QRVResource*>(std::malloc(blockSize));
  if (record == nullptr) {
    QRVErrLine("Memory allocation error while creating new resource from file.");
    return false;
  }
  if (fread(record->data(), 1, length, in) != length) {
    QRVErrLine("Error reading resource data from file.");
    std::free(record);
    return false;
  }

  FillHeader(record, type, id, length);
  resource = record;
  return true;
}

bool QRVCopyResource(const QRVResource* source, QRVResource*& copy,
                     int32_t newID) {
  // A record is never shorter than its header, whatever its size field says.
  const size_t blockSize = source->size < QRV_RECORD_HEADER_SIZE
                               ? static_cast<size_t>(QRV_RECORD_HEADER_SIZE)
                               : static_cast<size_t>(source->size);
  QRVResource* record = static_cast<QRVResource*>(std::malloc(blockSize));
  if (record == nullptr) {
    QRVErrLine("Memory allocation error while copying resource.");
    return false;
  }
  std::memcpy(record, source, blockSize);
  if (newID != -1) record->id = newID;
  copy = record;
  return true;
}
