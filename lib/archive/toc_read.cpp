// Reading and releasing an archive's table of contents.
#include <cstdlib>

#include "archive.h"
#include "output.h"

namespace {

// Converts the entry's four 32-bit fields, at their offsets within the record, between the file's
// little-endian order and the host's; the swap is its own inverse, so the writer uses it too.
void SwapEntryFields(QRVTOC_Entry& entry) {
  unsigned char* base = reinterpret_cast<unsigned char*>(&entry);
  Swap4Bytes(true, base + QRV_ENTRY_NEXTINDEX_OFFSET);
  Swap4Bytes(true, base + QRV_ENTRY_OFFSET_OFFSET);
  Swap4Bytes(true, base + QRV_ENTRY_ID_OFFSET);
  Swap4Bytes(true, base + QRV_ENTRY_LENGTH_OFFSET);
}

// The stream's length, or -1 when it cannot be told (a pipe).
long StreamLength(FILE* stream) {
  // Leaves the stream at its end; the reader seeks to the table afterwards, so nothing depends on
  // where this leaves the position.
  if (fseek(stream, 0, SEEK_END) != 0) return -1;
  return ftell(stream);
}

}  // namespace

void QRVSwapTableEntries(QRVTOC_Entry* entries, long count) {
  for (long i = 0; i < count; ++i) SwapEntryFields(entries[i]);
}

bool QRVReadTableOfContents(FILE* archive, QRVTOC& toc) {
  int16_t storedCount = 0;
  if (fseek(archive, QRV_HEADER_COUNT16_OFFSET, SEEK_SET) != 0 ||
      fread(&storedCount, sizeof storedCount, 1, archive) != 1) {
    QRVErrLine("Error reading number of resources in the file.");
    return false;
  }
  Swap2Bytes(true, &storedCount);
  // The entry count (stored count + 1) must be a positive signed 16-bit
  // number: 0 to 32766 resources.
  if (storedCount < 0 || storedCount > QRV_MAX_RESOURCES) {
    QRVErrLine(QRVFormat("Invalid number of resources in the file: %d.",
                         static_cast<int>(storedCount)));
    return false;
  }
  // A stored count of 0 means one entry and 2 means three, so the table holds stored + 1 records.
  const int16_t entryCount = static_cast<int16_t>(storedCount + 1);
  const size_t tableBytes = static_cast<size_t>(entryCount) * QRV_TOC_ENTRY_SIZE;

  // A table that the file cannot hold is refused before it is allocated.
  long fileLength = StreamLength(archive);
  // When the length is unknown (-1, as for a pipe) this check is skipped, and the short read below
  // catches a truncated table instead.
  if (fileLength >= 0 &&
      fileLength - QRV_TOC_OFFSET < static_cast<long>(tableBytes)) {
    QRVErrLine("Error reading table of contents.");
    return false;
  }

  QRVTOC_Entry* entries = static_cast<QRVTOC_Entry*>(std::malloc(tableBytes));
  if (entries == nullptr) {
    QRVErrLine("Memory allocation error while reading table of contents.");
    return false;
  }
  if (fseek(archive, QRV_TOC_OFFSET, SEEK_SET) != 0 ||
      fread(entries, QRV_TOC_ENTRY_SIZE, static_cast<size_t>(entryCount),
            archive) != static_cast<size_t>(entryCount)) {
    QRVErrLine("Error reading table of contents.");
    std::free(entries);
    return false;
  }
  QRVSwapTableEntries(entries, entryCount);

  // Fields of toc are set only here, on success; every failure path above leaves toc unchanged and
  // holds no allocation.
  toc.entryCount = entryCount;
  toc.offsetBase =
      static_cast<int32_t>(entryCount) * QRV_TOC_ENTRY_SIZE + QRV_OFFSET_BASE_ADJUST;
  toc.entries = entries;
  toc.fileLength = fileLength;
  return true;
}

// Leaves toc as an empty table with an unknown file length, so releasing it again frees a null
// pointer and does nothing.
void QRVReleaseTOC(QRVTOC& toc) {
  std::free(toc.entries);
  toc.entries = nullptr;
  toc.offsetBase = 0;
  toc.entryCount = 0;
  toc.fileLength = -1;
}
