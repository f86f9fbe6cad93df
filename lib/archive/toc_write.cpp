// Writing the archive's fixed parts: QRV header, table of contents and FQS
// header. The writers neither seek nor flush; the caller places them.
#include "archive.h"
#include "output.h"

namespace {

// fwrite with an element size of 1 returns the number of bytes written, so any short write counts
// as a failure.
bool WriteAll(FILE* stream, const void* bytes, size_t count) {
  return fwrite(bytes, 1, count, stream) == count;
}

}  // namespace

// Writes the fixed constants, then the same count as a 16-bit and as a 32-bit little-endian field;
// each step has its own numbered message, so the failing step can be told apart.
bool QRVWriteHeader(FILE* archive, int16_t resourceCount) {
  int16_t count16 = resourceCount;
  int32_t count32 = resourceCount;
  Swap2Bytes(true, &count16);
  Swap4Bytes(true, &count32);
  if (!WriteAll(archive, QRV_HEADER_CONSTANTS, sizeof QRV_HEADER_CONSTANTS)) {
    QRVErrLine("Error writing QRV header (1).");
    return false;
  }
  if (!WriteAll(archive, &count16, sizeof count16)) {
    QRVErrLine("Error writing QRV header (2).");
    return false;
  }
  if (!WriteAll(archive, &count32, sizeof count32)) {
    QRVErrLine("Error writing QRV header (3).");
    return false;
  }
  return true;
}

bool QRVWriteTableOfContents(FILE* archive, QRVTOC& toc) {
  const long count = toc.entryCount > 0 ? toc.entryCount : 0;
  // Entries are put in file order only for the write and turned back right after, success or not,
  // so the caller's table stays in host order.
  QRVSwapTableEntries(toc.entries, count);
  // An empty or negative count issues no write at all, so an empty table's entries pointer never
  // reaches fwrite.
  bool written =
      count == 0 || fwrite(toc.entries, QRV_TOC_ENTRY_SIZE, static_cast<size_t>(count),
                           archive) == static_cast<size_t>(count);
  QRVSwapTableEntries(toc.entries, count);
  if (!written) {
    QRVErrLine("Error writing table of contents.");
    return false;
  }
  return true;
}

// Here the count appears only once, as a 32-bit little-endian field after the string and the
// constants.
bool QRVWriteFQSHeader(FILE* archive, int16_t resourceCount) {
  int32_t count32 = resourceCount;
  Swap4Bytes(true, &count32);
  if (!WriteAll(archive, FQS_HEADER_STRING, FQS_HEADER_STRING_SIZE)) {
    QRVErrLine("Error writing FQS header string (1).");
    return false;
  }
  if (!WriteAll(archive, FQS_HEADER_CONSTANTS, sizeof FQS_HEADER_CONSTANTS)) {
    QRVErrLine("Error writing FQS header constants (2).");
    return false;
  }
  if (!WriteAll(archive, &count32, sizeof count32)) {
    QRVErrLine("Error writing FQS header (3).");
    return false;
  }
  return true;
}
