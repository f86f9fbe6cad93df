// The table-of-contents read and both forms of the listing, on arbitrary
// archive bytes.
#include "archive.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  MemoryFile archive(data, size);
  QRVTOC toc;
  if (!QRVReadTableOfContents(archive.get(), toc)) {
    // A failed read leaves the table empty and allocates nothing.
    FUZZ_CHECK(toc.entryCount == 0 && toc.entries == nullptr);
    return 0;
  }
  FUZZ_CHECK(toc.entryCount >= 1);
  FUZZ_CHECK(toc.offsetBase ==
             toc.entryCount * QRV_TOC_ENTRY_SIZE + QRV_OFFSET_BASE_ADJUST);
  FUZZ_CHECK(static_cast<size_t>(QRV_TOC_OFFSET + toc.entryCount * QRV_TOC_ENTRY_SIZE) <= size);
  QRVListTableOfContents(toc, "fuzz.qrv");
  QRVListTableOfContents(toc, nullptr);
  QRVReleaseTOC(toc);
  return 0;
}
