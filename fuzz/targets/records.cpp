// Every record an archive's table points to: read and checked against its
// entry, written whole and as bare data, extracted, copied, matched and
// looked up by type and ID, on arbitrary archive bytes.
#include <cstdlib>

#include "archive.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile archive(data, size);
  QRVTOC toc;
  if (!QRVReadTableOfContents(archive.get(), toc)) return 0;
  for (int32_t index = 0; index <= toc.entryCount; ++index) {
    QRVResource* record = nullptr;
    if (!QRVReadResource(archive.get(), toc, index, record)) {
      FUZZ_CHECK(record == nullptr);
      continue;
    }
    FUZZ_CHECK(index < toc.entryCount);
    // The block is exactly the entry's length plus the header; the size
    // field, whatever the file said, never claims more.
    const uint32_t blockSize = toc.entries[index].length + QRV_RECORD_HEADER_SIZE;
    FUZZ_CHECK(record->size >= QRV_RECORD_HEADER_SIZE && record->size <= blockSize);
    QRVWriteResource(NullOutput(), record, true);
    QRVWriteResource(NullOutput(), record, false);

    QRVResource* copy = nullptr;
    if (QRVCopyResource(record, copy, index)) {
      FUZZ_CHECK(copy->id == index && copy->size == record->size);
      std::free(copy);
    }
    const QRVResourceMatcher matcher(record->type, record->id, record->flags);
    FUZZ_CHECK(matcher(record));
    QRVFindMatchingResource(toc, QRVTypeText(record->type).c_str(), record->id);
    std::free(record);

    QRVExtractResource(archive.get(), NullOutput(), toc, index);
  }
  QRVReleaseTOC(toc);
  return 0;
}
