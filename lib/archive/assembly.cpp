// Assembling a complete archive from a list of records, and reading a whole
// archive back into such a list.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "output.h"
#include "record_read.h"

namespace {

// Entry 0 describes no resource; its offset field holds -1.
constexpr int32_t kEntryZeroOffset = -1;

// Whether every record of the list can be described by a table: the count
// fits the 16-bit entry count and every record ends at a file position that
// is a signed 32-bit number, as for every writer of the format.
bool ListFitsOneArchive(const QRVResourceList& resources) {
  const size_t count = resources.size();
  if (count > static_cast<size_t>(QRV_MAX_RESOURCES)) {
    QRVErrLine(QRVFormat("Too many resources for one archive: %zu (at most %d).",
                         count, static_cast<int>(QRV_MAX_RESOURCES)));
    return false;
  }
  int64_t offset = QRV_FIRST_RECORD_OFFSET;
  int index = 1;
  const int64_t entryCount = static_cast<int64_t>(count) + 1;
  for (const QRVResource* record : resources) {
    offset += record->size;
    if (QRVFilePosition(entryCount, offset) > QRV_MAX_ARCHIVE_SIZE) {
      QRVErrLine(QRVFormat("Resources too large for one archive: resource %d "
                           "would end past byte %lld.",
                           index, static_cast<long long>(QRV_MAX_ARCHIVE_SIZE)));
      return false;
    }
    ++index;
  }
  return true;
}

}  // namespace

bool QRVNewTableOfContentsFromResourceList(QRVTOC& toc,
                                           QRVResourceList& resources) {
  if (!ListFitsOneArchive(resources)) return false;

  const int16_t entryCount = static_cast<int16_t>(resources.size() + 1);
  QRVTOC_Entry* entries = static_cast<QRVTOC_Entry*>(
      std::malloc(static_cast<size_t>(entryCount) * QRV_TOC_ENTRY_SIZE));
  if (entries == nullptr) {
    QRVErrLine("Memory allocation error while making table of contents.");
    return false;
  }
  const QRVTOC_Entry* const limit = entries + entryCount;
  QRVTOC_Entry* curentry = entries;
  int32_t runningIndex = 1;

  std::memset(curentry, 0, sizeof *curentry);
  curentry->nextIndex = runningIndex++;
  curentry->offset = kEntryZeroOffset;
  ++curentry;

  // The running offset stays below 2^31 + 2^32 (checked above), so the
  // 64-bit sum cannot overflow and every stored offset fits 32 bits.
  int64_t runningOffset = QRV_FIRST_RECORD_OFFSET;
  for (const QRVResource* record : resources) {
    if (curentry >= limit) {
      QRVErrLine("Internal program error: curentry moved past end of table of contents.");
      std::free(entries);
      return false;
    }
    std::memset(curentry, 0, sizeof *curentry);
    if (entryCount != runningIndex) {
      curentry->nextIndex = runningIndex++;
    } else {
      curentry->nextIndex = 0;
    }
    curentry->offset = static_cast<int32_t>(runningOffset);
    for (size_t i = 0; i < sizeof curentry->type && record->type[i] != '\0'; ++i)
      curentry->type[i] = record->type[i];
    const uint32_t entryID =
        static_cast<uint32_t>(record->id) + static_cast<uint32_t>(record->flags);
    std::memcpy(&curentry->id, &entryID, sizeof entryID);
    curentry->length = record->size - static_cast<uint32_t>(QRV_RECORD_HEADER_SIZE);
    runningOffset += record->size;
    ++curentry;
  }

  toc.entryCount = entryCount;
  toc.offsetBase = static_cast<int32_t>(entryCount) * QRV_TOC_ENTRY_SIZE +
                   QRV_OFFSET_BASE_ADJUST;
  toc.entries = entries;
  return true;
}

bool QRVWriteFile(FILE* archive, QRVResourceList& resources) {
  // The table is built first: a list that no archive can hold is refused
  // before a byte is written.
  QRVTOC toc;
  if (!QRVNewTableOfContentsFromResourceList(toc, resources)) return false;
  const int16_t resourceCount = static_cast<int16_t>(resources.size());
  bool ok = QRVWriteHeader(archive, resourceCount) &&
            QRVWriteTableOfContents(archive, toc) &&
            QRVWriteFQSHeader(archive, resourceCount) &&
            QRVWriteResourceList(archive, resources);
  QRVReleaseTOC(toc);
  return ok;
}

bool QRVWriteResourceList(FILE* archive, QRVResourceList& resources) {
  for (QRVResource* record : resources) {
    if (!QRVWriteResource(archive, record, true)) return false;
  }
  return true;
}

void QRVReleaseResourceList(QRVResourceList& resources) {
  for (QRVResource*& record : resources) {
    std::free(record);
    record = nullptr;
  }
  resources.clear();
}

bool QRVReadFile(FILE* archive, QRVResourceList& resources) {
  QRVTOC toc;
  if (!QRVReadTableOfContents(archive, toc)) return false;
  // The archive is measured once for all its records.
  const int64_t fileLength = QRVStreamLength(archive);
  bool ok = true;
  for (int32_t index = 1; index < toc.entryCount; ++index) {
    QRVResource* record = nullptr;
    if (!QRVReadResourceWithin(archive, toc, index, fileLength, record)) {
      ok = false;
      break;
    }
    // The list's own allocation is the only thing here that could throw.
    try {
      resources.push_back(record);
    } catch (...) {
      std::free(record);
      QRVErrLine(QRVFormat("Memory allocation error while reading resource %d",
                           static_cast<int>(index)));
      ok = false;
      break;
    }
  }
  QRVReleaseTOC(toc);
  return ok;
}
