// A whole edit of an archive, as qrvedit and the Python module run it: open,
// read the table, open the inputs, plan, write, close, commit.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"

namespace {

// Closes the descriptors of a run on every way out.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() { CloseAll(); }
  void CloseAll() {
    for (int fd : fds) QRVCloseDescriptor(fd);
    fds.clear();
  }
};

// Opens a regular file for reading; on failure the standard line for what
// was found (a file that cannot be opened: `cannotOpen`).
int OpenRegular(const std::string& path, const std::string& cannotOpen, uint64_t& length) {
  bool regular = true;
  const int fd = QRVOpenRegularForReading(path, regular, length);
  if (fd >= 0) return fd;
  if (regular) {
    QRVErrLine(cannotOpen);
  } else {
    QRVErrLine(QRVInputOpenMessage(
        path, QRVIsDirectory(path) ? QRVInputOpen::kDirectory : QRVInputOpen::kNotRegular));
  }
  return -1;
}

bool ReadTable(int archiveFd, const std::string& name, QRVTOC& toc) {
  // Through a stream on a second descriptor, so that closing the stream
  // leaves archiveFd open for the copies.
  FILE* stream = QRVStreamOnDuplicate(archiveFd);
  const bool read = stream != nullptr && QRVReadTableOfContents(stream, toc);
  if (stream != nullptr) std::fclose(stream);
  if (!read) QRVErrLine("Could not read archive " + name);
  return read;
}

bool Write(const QRVEditRequest& request, Descriptors& open, int archiveFd,
           const QRVEditPlan& plan, QRVEditResult& result, QRVEditFailure& failure) {
  result.changed = plan.changed;
  result.updates = plan.updates;
  result.ignored = plan.ignored;
  result.resources = plan.records.size();
  result.length = plan.resultLength;
  // Nothing to change in place: the archive is left as it is.
  if (!plan.changed && !request.hasOutput) return true;
  const std::string& target = request.hasOutput ? request.output : request.archive;
  if (request.hasOutput && !request.overwrite && QRVNameTaken(target, QRVNamePolicy::kUserName)) {
    QRVErrLine("Output file " + target + " already exists!");
    failure = QRVEditFailure::kOutputExists;
    return false;
  }
  QRVSafeOutput out;
  if (!QRVSafeOpen(target, out)) {
    QRVErrLine("Error opening output file " + target);
    failure = QRVEditFailure::kOutputOpen;
    return false;
  }
  if (!QRVWriteEdit(out.stream, archiveFd, plan, target, failure)) {
    QRVSafeDiscard(out);
    return false;
  }
  // Everything is copied: the archive and the inputs are closed before the
  // new archive takes a name, which Windows refuses to replace while open.
  open.CloseAll();
  switch (QRVSafeCommit(out, !request.hasOutput || request.overwrite)) {
    case QRVSafeCommitResult::kCommitted:
      break;
    case QRVSafeCommitResult::kExists:
      QRVErrLine("Output file " + target + " already exists!");
      failure = QRVEditFailure::kOutputExists;
      return false;
    case QRVSafeCommitResult::kWriteFailed:
      QRVErrLine("Error writing output file " + target);
      failure = QRVEditFailure::kWrite;
      return false;
  }
  result.target = target;
  return true;
}

}  // namespace

bool QRVEditArchive(const QRVEditRequest& request, QRVEditResult& result,
                    QRVEditFailure& failure) {
  failure = QRVEditFailure::kNone;
  Descriptors open;
  uint64_t archiveLength = 0;
  const int archiveFd =
      OpenRegular(request.archive, "Could not open archive " + request.archive, archiveLength);
  if (archiveFd < 0) {
    failure = QRVEditFailure::kArchive;
    return false;
  }
  open.fds.push_back(archiveFd);
  QRVTOC toc;
  if (!ReadTable(archiveFd, request.archive, toc)) {
    failure = QRVEditFailure::kArchive;
    return false;
  }

  std::vector<QRVEditOperation> operations = request.operations;
  bool ok = true;
  for (QRVEditOperation& op : operations) {
    if (op.kind == QRVEditKind::kDelete) continue;
    if (op.kind == QRVEditKind::kUpdate) {
      auto source = std::make_shared<QRVUpdateSource>();
      if (!QRVOpenUpdateSource(op.dataName, request.archive, *source, open.fds)) {
        failure = QRVEditFailure::kInput;
        ok = false;
        break;
      }
      op.update = source;
      continue;
    }
    uint64_t length = 0;
    const int fd = OpenRegular(op.dataName, "Could not open input file " + op.dataName, length);
    if (fd < 0) {
      failure = QRVEditFailure::kInput;
      ok = false;
      break;
    }
    open.fds.push_back(fd);
    op.dataFd = fd;
    op.dataLength = length;
  }
  if (ok) {
    QRVEditPlan plan;
    ok = QRVPlanEdit(archiveFd, request.archive, static_cast<int64_t>(archiveLength), toc,
                     operations, request.allowOverlap, plan, failure, request.convert,
                     request.same) &&
         Write(request, open, archiveFd, plan, result, failure);
    if (ok) result.dataLengths = plan.storedLengths;
  }
  QRVReleaseTOC(toc);
  return ok;
}
