// qrvedit's operations on a hostile archive: a random sequence of replaces,
// adds and deletes is planned and written, and the result is read back and
// compared with a model of the edited table: the expected entries, every
// record byte for byte, and the kept header bytes. A plan that fails must
// fail for a reason the model or the archive gives.
//
// Input: one byte of flags (bit 0: accept overlaps), one byte giving the
// number of operations (up to 8), three bytes per operation (kind, target,
// data length), then the archive.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "fuzz_support.h"

namespace {

constexpr size_t kMaxOperations = 8;

struct ModelRecord {
  QRVTOC_Entry entry;
  std::string record;  // the whole record as it must appear in the result
};

// A file holding `bytes`, for the descriptors the edit reads from.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : file_(std::tmpfile()) {
    if (file_ != nullptr && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (file_ != nullptr) std::fflush(file_);
  }
  ~TempFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  FILE* get() const { return file_; }
  int fd() const { return fileno(file_); }

 private:
  FILE* file_;
};

std::string ReadAll(FILE* file) {
  std::string bytes;
  std::rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return bytes;
}

uint32_t LE32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void PutLE32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

long Find(const std::vector<ModelRecord>& model, const char type[4], int32_t id) {
  for (size_t i = 0; i < model.size(); ++i) {
    if (model[i].entry.id == id && QRVTypeText(model[i].entry.type) == QRVTypeText(type))
      return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInit();
  if (size < 2) return 0;
  const bool allowOverlap = (data[0] & 1) != 0;
  const size_t count = data[1] % (kMaxOperations + 1);
  if (size < 2 + 3 * count) return 0;
  const uint8_t* ops = data + 2;
  const std::string archiveBytes(reinterpret_cast<const char*>(ops + 3 * count),
                                 size - 2 - 3 * count);

  TempFile archive(archiveBytes);
  if (archive.get() == nullptr) return 0;
  QRVTOC toc;
  std::rewind(archive.get());
  if (!QRVReadTableOfContents(archive.get(), toc)) return 0;

  // The model starts from the archive's table, each record as the file
  // holds it (when it lies in the file at all).
  std::vector<ModelRecord> model;
  bool outside = false;
  // The bytes after the furthest record end (or the FQS header) are kept.
  size_t tail = QRV_TOC_OFFSET + QRV_TOC_ENTRY_SIZE * static_cast<size_t>(toc.entryCount) +
                FQS_HEADER_SIZE;
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    const int64_t position = int64_t{toc.offsetBase} + toc.entries[i].offset;
    const int64_t end = position + QRV_RECORD_HEADER_SIZE + int64_t{toc.entries[i].length};
    if (position < 0 || end > static_cast<int64_t>(archiveBytes.size())) {
      outside = true;
      model.push_back({toc.entries[i], ""});
    } else {
      tail = std::max(tail, static_cast<size_t>(end));
      model.push_back({toc.entries[i], archiveBytes.substr(static_cast<size_t>(position),
                                                           static_cast<size_t>(end - position))});
    }
  }
  const size_t fqsPosition = QRV_TOC_OFFSET + QRV_TOC_ENTRY_SIZE * static_cast<size_t>(toc.entryCount);
  const bool headersCut = archiveBytes.size() < fqsPosition + FQS_HEADER_SIZE;
  int32_t first = 0;
  int32_t second = 0;
  const bool overlap = QRVFindOverlappingRecords(toc, first, second);

  // Operations: a target byte below 0x80 names an entry of the current
  // model (for replace and delete: one that exists); otherwise an ID that
  // may or may not exist.
  std::vector<QRVEditOperation> operations;
  std::vector<TempFile*> inputs;
  QRVEditFailure expected = QRVEditFailure::kNone;
  bool changed = false;  // some operation changes the content
  for (size_t k = 0; k < count; ++k) {
    const uint8_t kindByte = ops[3 * k];
    const uint8_t target = ops[3 * k + 1];
    const size_t length = ops[3 * k + 2];
    QRVEditOperation op;
    op.kind = static_cast<QRVEditKind>(kindByte % 3);
    if (target < 0x80 && !model.empty()) {
      const ModelRecord& named = model[target % model.size()];
      std::memcpy(op.type, named.entry.type, 4);
      op.id = named.entry.id;
    } else {
      std::memcpy(op.type, "FZ", 2);
      op.id = target & 0x0F;
    }
    const std::string bytes(length, static_cast<char>('a' + k));
    if (op.kind != QRVEditKind::kDelete) {
      inputs.push_back(new TempFile(bytes));
      op.dataFd = inputs.back()->get() != nullptr ? inputs.back()->fd() : -1;
      op.dataLength = length;
      op.dataName = "input";
    }
    operations.push_back(op);
    if (expected != QRVEditFailure::kNone) continue;

    const long found = Find(model, op.type, op.id);
    std::string header(QRV_RECORD_HEADER_SIZE, '\0');
    switch (op.kind) {
      case QRVEditKind::kUpdate:
        break;
      case QRVEditKind::kDelete:
        if (found < 0) expected = QRVEditFailure::kNotFound;
        else model.erase(model.begin() + found);
        changed = true;
        break;
      case QRVEditKind::kReplace:
        if (found < 0) {
          expected = QRVEditFailure::kNotFound;
        } else {
          ModelRecord& record = model[static_cast<size_t>(found)];
          // A replace by the bytes the record holds leaves it as it is,
          // its header included.
          if (record.record.size() >= QRV_RECORD_HEADER_SIZE &&
              record.record.compare(QRV_RECORD_HEADER_SIZE, std::string::npos, bytes) == 0)
            break;
          changed = true;
          if (record.record.size() >= QRV_RECORD_HEADER_SIZE)
            header = record.record.substr(0, QRV_RECORD_HEADER_SIZE);
          PutLE32(header, QRV_RECORD_SIZE_OFFSET, static_cast<uint32_t>(length + 28));
          record.record = header + bytes;
          record.entry.length = static_cast<uint32_t>(length);
        }
        break;
      case QRVEditKind::kAdd:
        if (found >= 0) {
          expected = QRVEditFailure::kExists;
        } else {
          ModelRecord record;
          std::memset(&record.entry, 0, sizeof record.entry);
          std::memcpy(record.entry.type, op.type, 4);
          record.entry.id = op.id;
          record.entry.length = static_cast<uint32_t>(length);
          std::memcpy(&header[0], op.type, 4);
          PutLE32(header, QRV_RECORD_ID_OFFSET, static_cast<uint32_t>(op.id));
          PutLE32(header, QRV_RECORD_SIZE_OFFSET, static_cast<uint32_t>(length + 28));
          record.record = header + bytes;
          model.push_back(record);
          changed = true;
        }
        break;
    }
  }

  QRVEditPlan plan;
  QRVEditFailure failure = QRVEditFailure::kNone;
  const bool planned = QRVPlanEdit(archive.fd(), "archive", static_cast<int64_t>(archiveBytes.size()),
                                   toc, operations, allowOverlap, plan, failure);
  const bool archiveBad = headersCut || outside || (overlap && !allowOverlap);
  if (archiveBad) {
    FUZZ_CHECK(!planned && failure == QRVEditFailure::kArchive);
  } else if (expected != QRVEditFailure::kNone) {
    FUZZ_CHECK(!planned && failure == expected);
  } else if (!planned) {
    // Only the format's limits may refuse an edit the model accepts.
    FUZZ_CHECK(failure == QRVEditFailure::kLimits);
  } else {
    TempFile out("");
    FUZZ_CHECK(out.get() != nullptr);
    FUZZ_CHECK(QRVWriteEdit(out.get(), archive.fd(), plan, "output", failure));
    const std::string result = ReadAll(out.get());
    FUZZ_CHECK(static_cast<int64_t>(result.size()) == plan.resultLength);
    FUZZ_CHECK(plan.changed == changed);
    if (!changed) {
      // An edit that changes nothing gives the archive's own bytes.
      FUZZ_CHECK(result == archiveBytes);
      for (TempFile* input : inputs) delete input;
      QRVReleaseTOC(toc);
      return 0;
    }

    // Kept bytes: the QRV header but its counts, entry 0, the FQS header
    // but its count.
    const size_t n = model.size();
    FUZZ_CHECK(result.size() >= QRV_HEADER_SIZE + QRV_TOC_ENTRY_SIZE * (n + 1) + FQS_HEADER_SIZE);
    FUZZ_CHECK(result.compare(0, QRV_HEADER_COUNT16_OFFSET, archiveBytes, 0,
                              QRV_HEADER_COUNT16_OFFSET) == 0);
    FUZZ_CHECK(LE32(result, QRV_HEADER_COUNT32_OFFSET) == n);
    FUZZ_CHECK(result.compare(QRV_TOC_OFFSET, QRV_TOC_ENTRY_SIZE, archiveBytes, QRV_TOC_OFFSET,
                              QRV_TOC_ENTRY_SIZE) == 0);
    const size_t fqs = QRV_TOC_OFFSET + QRV_TOC_ENTRY_SIZE * (n + 1);
    FUZZ_CHECK(result.compare(fqs, FQS_HEADER_COUNT_OFFSET, archiveBytes, fqsPosition,
                              FQS_HEADER_COUNT_OFFSET) == 0);
    FUZZ_CHECK(LE32(result, fqs + FQS_HEADER_COUNT_OFFSET) == n);

    // The table reads back with the model's entries, and every record is
    // the model's, back to back from the first record position on.
    TempFile reread(result);
    QRVTOC edited;
    std::rewind(reread.get());
    FUZZ_CHECK(QRVReadTableOfContents(reread.get(), edited));
    FUZZ_CHECK(static_cast<size_t>(edited.entryCount) == n + 1);
    size_t position = fqs + FQS_HEADER_SIZE;
    for (size_t k = 0; k < n; ++k) {
      const QRVTOC_Entry& got = edited.entries[k + 1];
      const QRVTOC_Entry& want = model[k].entry;
      FUZZ_CHECK(got.nextIndex == (k + 1 < n ? static_cast<int32_t>(k + 2) : 0));
      FUZZ_CHECK(std::memcmp(got.reserved, want.reserved, 4) == 0);
      FUZZ_CHECK(std::memcmp(got.type, want.type, 4) == 0);
      FUZZ_CHECK(got.id == want.id && got.length == want.length);
      FUZZ_CHECK(int64_t{edited.offsetBase} + got.offset == static_cast<int64_t>(position));
      FUZZ_CHECK(result.compare(position, model[k].record.size(), model[k].record) == 0);
      position += model[k].record.size();
    }
    QRVReleaseTOC(edited);
    // What follows the records is the archive's tail.
    FUZZ_CHECK(result.compare(position, std::string::npos, archiveBytes, tail) == 0);
  }
  for (TempFile* input : inputs) delete input;
  QRVReleaseTOC(toc);
  return 0;
}
