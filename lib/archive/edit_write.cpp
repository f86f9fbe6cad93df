// Writing a planned edit: the headers and the table from memory, then the
// records in table order, each streamed from where the plan says its bytes
// are. Records that lie back to back in the archive are copied in one piece.

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "copy.h"
#include "edit.h"
#include "file_io.h"
#include "output.h"

namespace {

// Little-endian: 0x1234 is written as 0x34, 0x12.
void PutLE16(unsigned char* at, uint16_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void PutLE32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The QRV header, the table and the FQS header of the edited archive, in
// file order: the archive's bytes with the counts, chain and offsets
// recomputed.
std::vector<unsigned char> HeadBytes(const QRVEditPlan& plan) {
  // The 16-bit count field takes the low bits only: 70000 records give 4464 there and 70000 in the
  // 32-bit field.
  const uint32_t count = static_cast<uint32_t>(plan.records.size());
  std::vector<unsigned char> head;
  // The size is one table entry for entry 0 plus one per record, between the two headers.
  head.reserve(QRV_HEADER_SIZE + QRV_TOC_ENTRY_SIZE * (count + 1) + FQS_HEADER_SIZE);
  // The archive's header is copied whole, and only its two count fields are overwritten.
  head.insert(head.end(), plan.qrvHeader, plan.qrvHeader + QRV_HEADER_SIZE);
  PutLE16(&head[QRV_HEADER_COUNT16_OFFSET], static_cast<uint16_t>(count));
  PutLE32(&head[QRV_HEADER_COUNT32_OFFSET], count);
  head.insert(head.end(), plan.entry0, plan.entry0 + QRV_TOC_ENTRY_SIZE);
  // Entries follow the order of `plan.records`. Each field goes to its offset in little-endian,
  // while `reserved` and `type` are copied as raw bytes.
  for (const QRVEditRecord& record : plan.records) {
    unsigned char bytes[QRV_TOC_ENTRY_SIZE];
    const QRVTOC_Entry& entry = record.entry;
    PutLE32(bytes + QRV_ENTRY_NEXTINDEX_OFFSET, static_cast<uint32_t>(entry.nextIndex));
    std::memcpy(bytes + offsetof(QRVTOC_Entry, reserved), entry.reserved, sizeof entry.reserved);
    PutLE32(bytes + QRV_ENTRY_OFFSET_OFFSET, static_cast<uint32_t>(entry.offset));
    std::memcpy(bytes + offsetof(QRVTOC_Entry, type), entry.type, sizeof entry.type);
    PutLE32(bytes + QRV_ENTRY_ID_OFFSET, static_cast<uint32_t>(entry.id));
    PutLE32(bytes + QRV_ENTRY_LENGTH_OFFSET, entry.length);
    head.insert(head.end(), bytes, bytes + QRV_TOC_ENTRY_SIZE);
  }
  // The FQS header's position is kept because its count is patched after the insert.
  const size_t fqs = head.size();
  head.insert(head.end(), plan.fqsHeader, plan.fqsHeader + FQS_HEADER_SIZE);
  PutLE32(&head[fqs + FQS_HEADER_COUNT_OFFSET], count);
  return head;
}

// Holds at most one pending run of archive bytes. Any other write flushes the run first, so the
// output keeps the plan's order.
class Writer {
 public:
  Writer(FILE* out, int archiveFd, const QRVEditPlan& plan, const std::string& outputName,
         QRVEditFailure& failure)
      : out_(out), archiveFd_(archiveFd), plan_(plan), outputName_(outputName),
        failure_(failure) {}

  bool WriteBytes(const unsigned char* bytes, size_t count) {
    // Each write is flushed at once, so a write error is reported here rather than at close.
    if (QRVWriteBytes(out_, bytes, count) == count && std::fflush(out_) == 0) return true;
    return Fail(QRVEditFailure::kWrite, "Error writing output file " + outputName_);
  }

  // Bytes of the archive, joined to the pending run when they follow it.
  bool CopyFromArchive(int64_t position, int64_t length) {
    // A run at 100 of length 50 followed by position 150, length 20 becomes 100, length 70;
    // position 160 would flush it and start a new run.
    if (runLength_ > 0 && runPosition_ + runLength_ == position) {
      runLength_ += length;
      return true;
    }
    if (!FlushRun()) return false;
    runPosition_ = position;
    runLength_ = length;
    return true;
  }

  bool FlushRun() {
    if (runLength_ == 0) return true;
    const QRVCopyResult result =
        QRVCopyRange(archiveFd_, static_cast<uint64_t>(runPosition_), fileno(out_),
                     static_cast<uint64_t>(runLength_));
    // The run is cleared before checking, so a failed copy is not tried again.
    runLength_ = 0;
    return Check(result, plan_.archiveName, QRVEditFailure::kArchive);
  }

  bool CopyNewData(const QRVEditRecord& record) {
    // The pending run goes out before the new header, or the bytes would land out of order.
    if (!FlushRun() || !WriteBytes(record.header, sizeof record.header)) return false;
    if (record.data)
      return WriteBytes(reinterpret_cast<const unsigned char*>(record.data->data()),
                        record.data->size());
    // Bytes not held in memory come from the start of `dataFd`, `entry.length` of them. The size
    // is checked again afterwards to catch a file that grew.
    return Check(QRVCopyRange(record.dataFd, 0, fileno(out_), record.entry.length),
                 record.dataName, QRVEditFailure::kInput) &&
           Unchanged(record.dataFd, record.entry.length, record.dataName, QRVEditFailure::kInput);
  }

  // A file whose length is not the one planned has changed during the run.
  bool Unchanged(int fd, int64_t length, const std::string& name, QRVEditFailure kind) {
    // The planned length is compared with the descriptor's size now.
    if (QRVDescriptorSize(fd) == length) return true;
    return Fail(kind, "Error reading " + name + ": the file changed during the run.");
  }

 private:
  bool Check(QRVCopyResult result, const std::string& name, QRVEditFailure readKind) {
    switch (result) {
      case QRVCopyResult::kCopied:
        return true;
      case QRVCopyResult::kShortInput:
        // A source that ends early has shrunk since the plan was made.
        return Fail(readKind, "Error reading " + name + ": the file changed during the run.");
      case QRVCopyResult::kReadFailed:
        return Fail(readKind, "Error reading " + name);
      case QRVCopyResult::kWriteFailed:
        break;
    }
    return Fail(QRVEditFailure::kWrite, "Error writing output file " + outputName_);
  }

  bool Fail(QRVEditFailure kind, const std::string& message) {
    QRVErrLine(message);
    // `failure_` records which file failed: the archive, an input or the output.
    failure_ = kind;
    return false;
  }

  FILE* out_;
  int archiveFd_;
  const QRVEditPlan& plan_;
  const std::string& outputName_;
  QRVEditFailure& failure_;
  int64_t runPosition_ = 0;
  int64_t runLength_ = 0;
};

}  // namespace

bool QRVWriteEdit(FILE* out, int archiveFd, const QRVEditPlan& plan,
                  const std::string& outputName, QRVEditFailure& failure) {
  // Reset first so that it reads kNone after a success.
  failure = QRVEditFailure::kNone;
  Writer writer(out, archiveFd, plan, outputName, failure);
  // An edit that changes nothing gives the archive's bytes, its layout kept.
  if (!plan.changed)
    return writer.CopyFromArchive(0, plan.archiveLength) && writer.FlushRun() &&
           writer.Unchanged(archiveFd, plan.archiveLength, plan.archiveName,
                            QRVEditFailure::kArchive);
  // A changed plan gets its headers and table rebuilt from memory.
  const std::vector<unsigned char> head = HeadBytes(plan);
  if (!writer.WriteBytes(head.data(), head.size())) return false;
  for (const QRVEditRecord& record : plan.records) {
    // A nonnegative `sourcePosition` means the record's header and data lie in the archive there.
    // The length is widened before the addition.
    const bool copied =
        record.sourcePosition >= 0
            ? writer.CopyFromArchive(record.sourcePosition,
                                     QRV_RECORD_HEADER_SIZE + int64_t{record.entry.length})
            : writer.CopyNewData(record);
    if (!copied) return false;
  }
  // The trailing bytes go last and the run is flushed. The archive's size is checked after
  // everything was read from it.
  return writer.CopyFromArchive(plan.trailingPosition, plan.trailingLength) &&
         writer.FlushRun() &&
         writer.Unchanged(archiveFd, plan.archiveLength, plan.archiveName,
                          QRVEditFailure::kArchive);
}
