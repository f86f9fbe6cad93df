// A whole edit of an archive, as qrvedit and the Python module run it: open,
// lock, read the table, open the inputs, plan, write, check, commit, close.
//
// No two edits of one archive may both succeed with one of them lost. The
// lock keeps a second edit from starting while one runs; the identity check
// (the name still leads to the file read, of the same size and modification
// time) catches an edit that opened the archive before another replaced it
// and locked it only after: it checks right after locking and again just
// before its result takes the name.
// Where the lock is held through the replacement (POSIX systems), an edit
// that locked the archive is the only one that can replace it until its
// result has the name, whatever the timing. On Windows the archive must be
// closed, and so unlocked, before it can be replaced: an edit that locks it
// in the moment between another's last check and that one's replacement
// fails its own check if the replacement came first. Only an edit that
// stalls in that moment for the whole of another edit's run could lose it.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "file_io.h"
#include "file_lock.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"

namespace {

// Closes the descriptors of a run on every way out.
struct Descriptors {
  std::vector<int> fds;  // the archive first
  ~Descriptors() { CloseAll(); }
  void CloseAll() {
    for (int fd : fds) QRVCloseDescriptor(fd);
    fds.clear();
  }
  // Closes all but the archive.
  void CloseInputs() {
    for (size_t i = 1; i < fds.size(); ++i) QRVCloseDescriptor(fds[i]);
    if (fds.size() > 1) fds.resize(1);
  }
};

// The archive being edited: where it is read from, and, when it is edited
// in place, the identity of the file read.
struct LockedArchive {
  LockedArchive() = default;
  LockedArchive(const LockedArchive&) = delete;
  LockedArchive& operator=(const LockedArchive&) = delete;
  ~LockedArchive() { QRVReleaseFileGuard(guard); }
  int fd = -1;
  bool inPlace = false;
  QRVFileIdentity identity;
  QRVFileGuard guard;  // held until the edit has ended, replacement included
};

std::string BusyMessage(const std::string& name) {
  return name + " is being edited by another process; nothing written";
}
std::string ChangedMessage(const std::string& name) {
  return name + " changed while it was being edited; nothing written";
}

// Locks the archive open on archive.fd and, for an edit in place, checks
// that its name still leads to it and notes its identity.
bool Lock(const std::string& name, LockedArchive& archive, QRVEditFailure& failure) {
  switch (QRVLockFile(archive.fd, archive.inPlace)) {
    case QRVLockResult::kLocked:
      break;
    case QRVLockResult::kBusy:
      QRVErrLine(BusyMessage(name));
      failure = QRVEditFailure::kBusy;
      return false;
    case QRVLockResult::kFailed:
      // A file system without locks: the edit runs as it would without them,
      // still guarded by the identity check.
      break;
  }
  if (!archive.inPlace) return true;
  if (!QRVDescriptorIdentity(archive.fd, archive.identity) ||
      !QRVNameStillLeadsTo(name, archive.fd, archive.identity)) {
    QRVErrLine(ChangedMessage(name));
    failure = QRVEditFailure::kChanged;
    return false;
  }
  // Where the lock ends with the file, before the replacement takes the
  // name, the guard covers that moment.
  if (QRVGuardFile(archive.identity, archive.guard) == QRVLockResult::kBusy) {
    QRVErrLine(BusyMessage(name));
    failure = QRVEditFailure::kBusy;
    return false;
  }
  return true;
}

// Opens a regular file for reading, and for an exclusive lock when `locked`;
// on failure the standard line for what was found (a file that cannot be
// opened: `cannotOpen`).
int OpenRegular(const std::string& path, const std::string& cannotOpen, bool locked,
                uint64_t& length) {
  bool regular = true;
  const int fd = locked ? QRVOpenRegularForLocking(path, true, regular, length)
                        : QRVOpenRegularForReading(path, regular, length);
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

bool Write(const QRVEditRequest& request, Descriptors& open, const LockedArchive& archive,
           const QRVEditPlan& plan, QRVEditResult& result, QRVEditFailure& failure) {
  result.changed = plan.changed;
  result.updates = plan.updates;
  result.ignored = plan.ignored;
  result.resources = plan.records.size();
  result.length = plan.resultLength;
  // Nothing to change in place: the archive is left as it is.
  if (!plan.changed && !request.hasOutput) return true;
  const int archiveFd = archive.fd;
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
  // Everything is copied: the inputs are closed, and the archive too where
  // it cannot be replaced while open (which ends its lock).
  open.CloseInputs();
  if (archive.inPlace && !QRVNameStillLeadsTo(request.archive, archiveFd, archive.identity)) {
    QRVSafeDiscard(out);
    QRVErrLine(ChangedMessage(request.archive));
    failure = QRVEditFailure::kChanged;
    return false;
  }
  if (!QRVLockHeldThroughReplacement()) open.CloseAll();
  switch (QRVSafeCommit(out, !request.hasOutput || request.overwrite)) {
    case QRVSafeCommitResult::kCommitted:
      break;
    case QRVSafeCommitResult::kExists:
      QRVErrLine("Output file " + target + " already exists!");
      failure = QRVEditFailure::kOutputExists;
      return false;
    case QRVSafeCommitResult::kNameHeld:
      // Where the archive is closed before it is replaced (Windows), a
      // process that holds it open keeps it from being replaced: most
      // likely another edit, which took the lock meanwhile and goes on
      // with the archive as it stands.
      if (archive.inPlace && !QRVLockHeldThroughReplacement()) {
        QRVErrLine(BusyMessage(request.archive));
        failure = QRVEditFailure::kBusy;
        return false;
      }
      [[fallthrough]];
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
  LockedArchive archive;
  archive.inPlace = !request.hasOutput || QRVSameFile(request.output, request.archive);
  archive.fd = OpenRegular(request.archive, "Could not open archive " + request.archive,
                           archive.inPlace, archiveLength);
  if (archive.fd < 0) {
    failure = QRVEditFailure::kArchive;
    return false;
  }
  const int archiveFd = archive.fd;
  open.fds.push_back(archiveFd);
  if (!Lock(request.archive, archive, failure)) return false;
  // The length of the file locked, which is the one read from here on.
  if (archive.inPlace) archiveLength = static_cast<uint64_t>(archive.identity.size);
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
    const int fd =
        OpenRegular(op.dataName, "Could not open input file " + op.dataName, false, length);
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
         Write(request, open, archive, plan, result, failure);
    if (ok) result.dataLengths = plan.storedLengths;
  }
  QRVReleaseTOC(toc);
  return ok;
}
