// Planning an edit: the archive's fixed parts and records are checked
// against the file, the operations are applied in order to a list of
// records that says where each record's bytes will come from, and the
// resulting table is laid out as the archive writer lays it out.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "digest.h"
#include "edit.h"
#include "file_io.h"
#include "output.h"
#include "record_read.h"

namespace {

constexpr int64_t kMaxPosition = QRV_MAX_ARCHIVE_SIZE;

void PutLE32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Reads exactly `count` bytes at `position`.
bool ReadAt(int fd, int64_t position, unsigned char* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = QRVReadAt(fd, bytes, count, static_cast<uint64_t>(position));
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
    position += n;
  }
  return true;
}

bool SameType(const char a[4], const char b[4]) { return QRVTypeText(a) == QRVTypeText(b); }

// The first record of the list with the type and entry ID, or -1.
long FindRecord(const std::vector<QRVEditRecord>& records, const char type[4], int32_t id) {
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].entry.id == id && SameType(records[i].entry.type, type))
      return static_cast<long>(i);
  }
  return -1;
}

// The hint for an operation's resource not found among the records as the
// operations before it left them.
std::string SameLowBitsHint(const std::vector<QRVEditRecord>& records, const QRVEditOperation& op) {
  std::vector<QRVTOC_Entry> entries;
  entries.reserve(records.size());
  for (const QRVEditRecord& record : records) entries.push_back(record.entry);
  return QRVSameLowBitsHint(entries.data(), entries.size(), op.type, op.id);
}

// A record header as the archive writer makes one: the type, the ID, zero
// reserved bytes and flags, and the size; in file order.
void NewRecordHeader(const QRVEditOperation& op, unsigned char* header) {
  std::memset(header, 0, QRV_RECORD_HEADER_SIZE);
  std::memcpy(header, op.type, sizeof op.type);
  PutLE32(header + QRV_RECORD_ID_OFFSET, static_cast<uint32_t>(op.id));
  PutLE32(header + QRV_RECORD_SIZE_OFFSET,
          static_cast<uint32_t>(op.dataLength + QRV_RECORD_HEADER_SIZE));
}

bool Fail(QRVEditFailure kind, const std::string& message, QRVEditFailure& failure) {
  QRVErrLine(message);
  failure = kind;
  return false;
}

// Reads the fixed parts and checks that every record lies in the file.
bool ReadArchiveParts(int archiveFd, const QRVTOC& toc, QRVEditPlan& plan,
                      QRVEditFailure& failure) {
  const std::string& name = plan.archiveName;
  const int64_t fqsPosition = QRV_TOC_OFFSET + int64_t{QRV_TOC_ENTRY_SIZE} * toc.entryCount;
  if (toc.entryCount < 1 || plan.archiveLength < fqsPosition + FQS_HEADER_SIZE ||
      !ReadAt(archiveFd, 0, plan.qrvHeader, sizeof plan.qrvHeader) ||
      !ReadAt(archiveFd, QRV_TOC_OFFSET, plan.entry0, sizeof plan.entry0) ||
      !ReadAt(archiveFd, fqsPosition, plan.fqsHeader, sizeof plan.fqsHeader))
    return Fail(QRVEditFailure::kArchive, "Error reading the headers of " + name, failure);

  int64_t end = fqsPosition + FQS_HEADER_SIZE;
  int64_t expectedOffset = QRV_FIRST_RECORD_OFFSET;
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    const QRVTOC_Entry& entry = toc.entries[i];
    int64_t position = 0;
    uint64_t size = 0;
    if (!QRVPlaceRecord(toc, i, plan.archiveLength, position, size))
      return Fail(QRVEditFailure::kArchive,
                  QRVFormat("Error reading resource %d of %s: its record lies outside the file.",
                            static_cast<int>(i), name.c_str()),
                  failure);
    if (entry.offset != expectedOffset) plan.relaid = true;
    expectedOffset += QRV_RECORD_HEADER_SIZE + int64_t{entry.length};
    end = std::max(end, position + static_cast<int64_t>(size));
  }
  plan.trailingPosition = end;
  plan.trailingLength = plan.archiveLength - end;
  return true;
}

// Warns when an input stored as given says by its signature or name that it
// is of another type than the one it is stored as.
void WarnAboutType(const QRVEditOperation& op) {
  unsigned char first[4];
  const ssize_t count = op.dataFd >= 0 ? QRVReadAt(op.dataFd, first, sizeof first, 0) : -1;
  const QRVTypeEvidence evidence =
      QRVExamineResourceType(op.dataName, first, count > 0 ? static_cast<size_t>(count) : 0);
  char detected[4] = {0, 0, 0, 0};
  if (!evidence.Decided(detected)) return;
  const std::string found = QRVTypeText(detected);
  const std::string type = QRVTypeText(op.type);
  if (found != type)
    QRVErrLine("Warning: " + op.dataName + " appears to be a " + found + " resource, not " +
               type + "; its bytes are stored as given.");
}

// The data of a record as the operations so far left it, `count` bytes
// from `from`.
bool ReadRecordPart(int archiveFd, const QRVEditRecord& record, uint64_t from,
                    unsigned char* at, size_t count) {
  if (record.data) {
    std::memcpy(at, record.data->data() + from, count);
    return true;
  }
  if (record.sourcePosition >= 0)
    return ReadAt(archiveFd, record.sourcePosition + QRV_RECORD_HEADER_SIZE +
                                 static_cast<int64_t>(from),
                  at, count);
  return ReadAt(record.dataFd, static_cast<int64_t>(from), at, count);
}

// The data of a record as the operations so far left it, read whole.
bool ReadRecordData(int archiveFd, const QRVEditRecord& record, std::string& bytes) {
  if (record.data) {
    bytes = *record.data;
    return true;
  }
  bytes.assign(record.entry.length, '\0');
  return bytes.empty() ||
         ReadRecordPart(archiveFd, record, 0, reinterpret_cast<unsigned char*>(&bytes[0]),
                        bytes.size());
}

constexpr size_t kBlock = 64 * 1024;

// Calls `each` with the data of a record block by block, in bounded memory.
template <typename Each>
bool ForEachBlock(int archiveFd, const QRVEditRecord& record, Each each) {
  std::vector<unsigned char> block(std::min<uint64_t>(kBlock, record.entry.length));
  for (uint64_t done = 0; done < record.entry.length;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kBlock, record.entry.length - done));
    if (!ReadRecordPart(archiveFd, record, done, block.data(), count)) return false;
    each(block.data(), count, done);
    done += count;
  }
  return true;
}

// The digest of a record's data as the operations so far left it.
bool DigestRecord(int archiveFd, const QRVEditRecord& record, QRVDigest& digest) {
  QRVDigester digester;
  if (!ForEachBlock(archiveFd, record,
                    [&](const unsigned char* bytes, size_t count, uint64_t) {
                      digester.Update(bytes, count);
                    }))
    return false;
  digest = digester.Finish();
  return true;
}

// True when the new data of `op` are the record's data byte for byte.
bool SameData(int archiveFd, const QRVEditRecord& record, const QRVEditOperation& op) {
  if (op.dataLength != record.entry.length) return false;
  std::vector<unsigned char> other(std::min<uint64_t>(kBlock, op.dataLength));
  bool same = true;
  const bool read = ForEachBlock(
      archiveFd, record, [&](const unsigned char* bytes, size_t count, uint64_t from) {
        if (!same) return;
        if (op.data)
          same = std::memcmp(bytes, op.data->data() + from, count) == 0;
        else
          same = ReadAt(op.dataFd, static_cast<int64_t>(from), other.data(), count) &&
                 std::memcmp(bytes, other.data(), count) == 0;
      });
  return read && same;
}

// Turns the input of a replace or add into the bytes to store (through
// `convert`) and checks their size. `found` is the replaced record, or -1.
bool PrepareData(int archiveFd, QRVEditOperation& op, long found, QRVEditPlan& plan,
                 QRVEditFailure& failure, const QRVEditConvert& convert) {
  QRVEditConversion conversion = QRVEditConversion::kAsGiven;
  if (convert) {
    const std::string resource = QRVEditResourceName(op.type, op.id);
    const std::function<bool(std::string&)> replaced = [&](std::string& bytes) {
      if (ReadRecordData(archiveFd, plan.records[static_cast<size_t>(found)], bytes)) return true;
      QRVErrLine("Error reading resource " + resource + " of " + plan.archiveName);
      return false;
    };
    std::string made;
    conversion = convert(op, found >= 0 ? &replaced : nullptr, made);
    switch (conversion) {
      case QRVEditConversion::kAsGiven:
        break;
      case QRVEditConversion::kConverted:
        op.dataLength = made.size();
        op.data = std::make_shared<const std::string>(std::move(made));
        break;
      case QRVEditConversion::kRefused:
        failure = QRVEditFailure::kInput;
        return false;
    }
  }
  if (conversion == QRVEditConversion::kAsGiven) WarnAboutType(op);
  if (op.dataLength > QRV_MAX_RECORD_DATA)
    return Fail(QRVEditFailure::kLimits,
                QRVFormat("Input file %s is too large: a resource holds at most %llu bytes.",
                          op.dataName.c_str(),
                          static_cast<unsigned long long>(QRV_MAX_RECORD_DATA)),
                failure);
  return true;
}

// Gives record `found` the prepared data of `op`; a replace by the same
// bytes leaves the record as it is.
bool ReplaceRecord(int archiveFd, const QRVEditOperation& op, long found, QRVEditPlan& plan,
                   QRVEditFailure& failure) {
  QRVEditRecord& record = plan.records[static_cast<size_t>(found)];
  if (SameData(archiveFd, record, op)) return true;
  plan.changed = true;
  // A replaced record keeps its header bytes; only its size changes.
  if (record.sourcePosition >= 0) {
    if (!ReadAt(archiveFd, record.sourcePosition, record.header, sizeof record.header))
      return Fail(QRVEditFailure::kArchive,
                  "Error reading resource " + QRVEditResourceName(op.type, op.id) + " of " +
                      plan.archiveName,
                  failure);
    record.sourcePosition = -1;
  }
  PutLE32(record.header + QRV_RECORD_SIZE_OFFSET,
          static_cast<uint32_t>(op.dataLength + QRV_RECORD_HEADER_SIZE));
  record.entry.length = static_cast<uint32_t>(op.dataLength);
  record.dataFd = op.dataFd;
  record.dataName = op.dataName;
  record.data = op.data;
  return true;
}

// Applies one operation to the list of records.
bool Apply(int archiveFd, const QRVEditOperation& given, QRVEditPlan& plan,
           QRVEditFailure& failure, const QRVEditConvert& convert) {
  std::vector<QRVEditRecord>& records = plan.records;
  QRVEditOperation op = given;
  const std::string resource = QRVEditResourceName(op.type, op.id);
  const long found = FindRecord(records, op.type, op.id);
  if (op.kind == QRVEditKind::kDelete || op.kind == QRVEditKind::kReplace) {
    if (found < 0)
      return Fail(QRVEditFailure::kNotFound,
                  "Resource " + resource + " not found in " + plan.archiveName +
                      SameLowBitsHint(records, op),
                  failure);
  } else if (found >= 0) {
    return Fail(QRVEditFailure::kExists,
                "Resource " + resource + " already exists in " + plan.archiveName, failure);
  }
  if (op.kind == QRVEditKind::kDelete) {
    records.erase(records.begin() + found);
    plan.storedLengths.push_back(0);
    plan.changed = true;
    return true;
  }
  if (!PrepareData(archiveFd, op, op.kind == QRVEditKind::kReplace ? found : -1, plan, failure,
                   convert))
    return false;
  plan.storedLengths.push_back(op.dataLength);
  if (op.kind == QRVEditKind::kReplace) return ReplaceRecord(archiveFd, op, found, plan, failure);

  QRVEditRecord record;
  std::memset(&record.entry, 0, sizeof record.entry);
  std::memcpy(record.entry.type, op.type, sizeof op.type);
  record.entry.id = op.id;
  record.entry.length = static_cast<uint32_t>(op.dataLength);
  NewRecordHeader(op, record.header);
  record.dataFd = op.dataFd;
  record.dataName = op.dataName;
  record.data = op.data;
  records.push_back(record);
  plan.changed = true;
  return true;
}

// The record an update's entry `k` stands for: among the records of its
// type and full ID, the n-th, where the entry is the n-th of the manifest's
// entries with them; -1 when there is none.
long FindUpdatedRecord(const std::vector<QRVEditRecord>& records,
                       const std::vector<QRVManifestEntry>& entries, size_t k) {
  const QRVManifestEntry& entry = entries[k];
  const int32_t id = static_cast<int32_t>(entry.id);
  size_t earlier = 0;
  for (size_t j = 0; j < k; ++j) {
    if (static_cast<int32_t>(entries[j].id) == id && SameType(entries[j].type, entry.type))
      ++earlier;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].entry.id != id || !SameType(records[i].entry.type, entry.type)) continue;
    if (earlier == 0) return static_cast<long>(i);
    --earlier;
  }
  return -1;
}

// Applies an update: each entry whose file is in the folder and differs from
// what the manifest recorded replaces its resource.
bool ApplyUpdate(int archiveFd, const QRVEditOperation& given, QRVEditPlan& plan,
                 QRVEditFailure& failure, const QRVEditConvert& convert,
                 const QRVEditSame& same) {
  const QRVUpdateSource& source = *given.update;
  const std::vector<QRVManifestEntry>& entries = source.manifest.entries;
  plan.storedLengths.push_back(0);
  for (size_t k = 0; k < entries.size(); ++k) {
    const QRVManifestEntry& entry = entries[k];
    const QRVUpdateFile& file = source.files[k];
    QRVUpdateOutcome outcome;
    std::memcpy(outcome.type, entry.type, sizeof outcome.type);
    outcome.id = static_cast<int32_t>(entry.id);
    outcome.file = file.path;
    outcome.action = QRVUpdateAction::kMissing;
    outcome.operation = plan.storedLengths.size() - 1;
    if (file.fd >= 0) {
      QRVDigest digest;
      if (!QRVDigestOfDescriptor(file.fd, digest))
        return Fail(QRVEditFailure::kInput, "Could not read input file " + file.path, failure);
      outcome.action = QRVUpdateAction::kUnchanged;
      if (digest != entry.digest) {
        QRVEditOperation op;
        op.kind = QRVEditKind::kReplace;
        std::memcpy(op.type, entry.type, sizeof op.type);
        op.id = outcome.id;
        op.dataName = file.path;
        op.dataFd = file.fd;
        op.dataLength = file.length;
        const std::string resource = QRVEditResourceName(op.type, op.id);
        const long found = FindUpdatedRecord(plan.records, entries, k);
        if (found < 0)
          return Fail(QRVEditFailure::kNotFound,
                      "Resource " + resource + " not found in " + plan.archiveName +
                          SameLowBitsHint(plan.records, op),
                      failure);
        const QRVEditRecord& record = plan.records[static_cast<size_t>(found)];
        QRVDigest current;
        if (!DigestRecord(archiveFd, record, current))
          return Fail(QRVEditFailure::kArchive,
                      "Error reading resource " + resource + " of " + plan.archiveName, failure);
        const std::function<bool(std::string&)> currentBytes = [&](std::string& bytes) {
          return ReadRecordData(archiveFd, record, bytes);
        };
        const QRVEditComparison comparison =
            same ? same(op, currentBytes) : QRVEditComparison::kDifferent;
        if (comparison == QRVEditComparison::kFailed) {
          failure = QRVEditFailure::kInput;
          return false;
        }
        if (comparison == QRVEditComparison::kDifferent) {
          if (current != entry.RawDigest())
            return Fail(QRVEditFailure::kNotOriginal,
                        resource + " of " + plan.archiveName +
                            " is not the one the manifest was made from",
                        failure);
          if (!PrepareData(archiveFd, op, found, plan, failure, convert) ||
              !ReplaceRecord(archiveFd, op, found, plan, failure))
            return false;
          outcome.action = QRVUpdateAction::kReplaced;
          outcome.stored = op.dataLength;
        }
      }
    }
    plan.updates.push_back(outcome);
  }
  plan.ignored.insert(plan.ignored.end(), source.ignored.begin(), source.ignored.end());
  return true;
}

// Numbers the edited table and places its records back to back.
bool LayOut(QRVEditPlan& plan, QRVEditFailure& failure) {
  std::vector<QRVEditRecord>& records = plan.records;
  if (records.size() > static_cast<size_t>(QRV_MAX_RESOURCES))
    return Fail(QRVEditFailure::kLimits,
                QRVFormat("The edited archive would hold %zu resources; a QRV file holds at "
                          "most %d.",
                          records.size(), static_cast<int>(QRV_MAX_RESOURCES)),
                failure);
  const int64_t entryCount = static_cast<int64_t>(records.size()) + 1;
  const int64_t offsetBase = QRVFilePosition(entryCount, 0);
  int64_t offset = QRV_FIRST_RECORD_OFFSET;
  for (size_t k = 0; k < records.size(); ++k) {
    QRVTOC_Entry& entry = records[k].entry;
    entry.nextIndex = k + 1 < records.size() ? static_cast<int32_t>(k + 2) : 0;
    entry.offset = static_cast<int32_t>(std::min(offset, kMaxPosition));
    offset += QRV_RECORD_HEADER_SIZE + int64_t{entry.length};
  }
  // Every record position (offsetBase + offset) must be a signed 32-bit
  // number, so the records must end by then.
  if (offsetBase + offset > kMaxPosition)
    return Fail(QRVEditFailure::kLimits,
                QRVFormat("The edited archive would be %lld bytes long; the records of a QRV "
                          "file end within %lld bytes.",
                          static_cast<long long>(offsetBase + offset),
                          static_cast<long long>(kMaxPosition)),
                failure);
  plan.resultLength = offsetBase + offset + plan.trailingLength;
  return true;
}

}  // namespace

std::string QRVEditResourceName(const char type[4], int32_t id) {
  return QRVFormat("%s $%08X", QRVTypeText(type).c_str(), static_cast<unsigned>(id));
}

bool QRVPlanEdit(int archiveFd, const std::string& archiveName, int64_t archiveLength,
                 const QRVTOC& toc, const std::vector<QRVEditOperation>& operations,
                 bool allowOverlap, QRVEditPlan& plan, QRVEditFailure& failure,
                 const QRVEditConvert& convert, const QRVEditSame& same) {
  failure = QRVEditFailure::kNone;
  plan = QRVEditPlan();
  plan.archiveName = archiveName;
  plan.archiveLength = archiveLength;
  if (!ReadArchiveParts(archiveFd, toc, plan, failure)) return false;

  int32_t first = 0;
  int32_t second = 0;
  if (!allowOverlap && QRVFindOverlappingRecords(toc, first, second))
    return Fail(QRVEditFailure::kArchive,
                QRVFormat("Records %d and %d of %s overlap.", static_cast<int>(first),
                          static_cast<int>(second), archiveName.c_str()),
                failure);

  plan.records.reserve(static_cast<size_t>(toc.entryCount - 1));
  for (int32_t i = 1; i < toc.entryCount; ++i) {
    QRVEditRecord record;
    record.entry = toc.entries[i];
    record.sourcePosition = int64_t{toc.offsetBase} + toc.entries[i].offset;
    plan.records.push_back(record);
  }
  for (const QRVEditOperation& op : operations) {
    const bool applied = op.kind == QRVEditKind::kUpdate
                             ? ApplyUpdate(archiveFd, op, plan, failure, convert, same)
                             : Apply(archiveFd, op, plan, failure, convert);
    if (!applied) return false;
  }
  if (!LayOut(plan, failure)) return false;
  if (!plan.changed) {
    plan.resultLength = plan.archiveLength;
    return true;
  }
  if (plan.relaid)
    QRVErrLine("Note: the records of " + archiveName +
               " are not stored back to back in table order; each is copied whole into "
               "that order.");
  return true;
}
