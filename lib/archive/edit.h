// Editing an archive without rebuilding it: replacing, adding and deleting
// resources while every byte that no operation touches is kept. An edit is
// planned first (every check made, nothing written), then written in one
// forward pass in which untouched records are streamed from the archive and
// new data from the input files, never held in memory.
#ifndef QRV_EDIT_H
#define QRV_EDIT_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "manifest.h"

enum class QRVEditKind { kReplace, kAdd, kDelete, kUpdate };

// The files of an update from a folder: the manifest and, for each of its
// entries, the entry's file when the folder has it.
struct QRVUpdateFile {
  std::string path;  // the folder's name joined to the entry's file
  int fd = -1;       // -1: the folder does not have the file
  uint64_t length = 0;
};
struct QRVUpdateSource {
  std::string manifestPath;
  QRVManifest manifest;
  std::vector<QRVUpdateFile> files;  // one per manifest entry
  std::vector<std::string> ignored;  // files of the folder the manifest does not list
};

// One operation, in the order of the command line. For kReplace and kAdd the
// new data are the first `dataLength` bytes of the open file `dataFd`.
struct QRVEditOperation {
  QRVEditKind kind = QRVEditKind::kDelete;
  char type[4] = {0, 0, 0, 0};  // zero-filled after the code
  int32_t id = 0;               // the entry ID (record id + flags)
  std::string dataName;         // the input file's name, for messages
  int dataFd = -1;
  uint64_t dataLength = 0;
  // Data made from the input (a picture encoded as ZGI): when set, these are
  // stored in place of the file's bytes.
  std::shared_ptr<const std::string> data;
  // kUpdate: `dataName` names the manifest or its folder; QRVEditArchive
  // reads the manifest and opens the files into `update`.
  std::shared_ptr<const QRVUpdateSource> update;
};

// What becomes of an input before it is stored.
enum class QRVEditConversion {
  kAsGiven,    // its bytes are stored as they are
  kConverted,  // the bytes made from it are stored
  kRefused,    // it cannot be stored as its type (said on standard error)
};
// Turns the input of a replace or add into the bytes to store. `replaced`
// (null for an add) gives the bytes of the resource being replaced, as the
// earlier operations of the run left it, when the conversion needs them.
using QRVEditConvert = std::function<QRVEditConversion(
    const QRVEditOperation& op, const std::function<bool(std::string& bytes)>* replaced,
    std::string& data)>;
// Whether the input of a replace shows what the resource already holds,
// though its bytes differ (a picture saved again by an editor). `current`
// gives the resource's bytes as the earlier operations of the run left it.
enum class QRVEditComparison {
  kSame,
  kDifferent,
  kFailed,  // the input cannot be read as what it claims to be (said on standard error)
};
using QRVEditSame = std::function<QRVEditComparison(
    const QRVEditOperation& op, const std::function<bool(std::string& bytes)>& current)>;

// Why a plan or a write failed; the tools turn it into their status.
enum class QRVEditFailure {
  kNone,
  kArchive,        // the archive cannot be read, its records overlap, or it changed
  kNotFound,       // a resource to replace or delete is not in the table
  kExists,         // a resource to add is already in the table
  kInput,          // an input file cannot be opened, or changed while it was copied
  kLimits,         // the result would not fit the format
  kWrite,          // writing the result failed
  kOutputExists,   // the -o file exists and is not to be replaced
  kOutputOpen,     // the output cannot be created
  kNotOriginal,    // an update's resource is not the one its manifest was made from
  kBusy,           // another edit holds the archive
  kChanged,        // the archive's name came to lead elsewhere, or it was written to
};

// Reads the manifest of an update (`where` names it, or a folder holding
// the one manifest to use, or several of which one was made from an archive
// named as `archive` is) and opens the files of its entries the folder has;
// their descriptors are added to `fds`, which the caller closes. Files of
// the folder that the manifest does not list are `ignored`. A manifest that
// cannot be found or read, or a file that cannot be opened: one line on
// standard error, false.
bool QRVOpenUpdateSource(const std::string& where, const std::string& archive,
                         QRVUpdateSource& source, std::vector<int>& fds);

// What an update did with each entry of its manifest.
enum class QRVUpdateAction {
  kReplaced,   // the file had changed: it replaced the resource
  kUnchanged,  // the file shows what the resource holds
  kMissing,    // the folder does not have the file
};
struct QRVUpdateOutcome {
  size_t operation = 0;  // the update's place among the operations
  QRVUpdateAction action = QRVUpdateAction::kMissing;
  char type[4] = {0, 0, 0, 0};
  int32_t id = 0;
  std::string file;  // the path of the entry's file
  uint64_t stored = 0;  // kReplaced: the bytes stored
};

// One record of the edited archive and where its bytes come from.
struct QRVEditRecord {
  QRVTOC_Entry entry;     // host order; nextIndex and offset set by the plan
  // Copied whole from the archive: the input record's file position (its
  // 28-byte header and entry.length data bytes). -1 for new data.
  int64_t sourcePosition = -1;
  // New data: the record header in file order, then dataLength bytes of
  // dataFd from its start.
  unsigned char header[QRV_RECORD_HEADER_SIZE] = {};
  int dataFd = -1;
  std::string dataName;
  std::shared_ptr<const std::string> data;  // stored in place of dataFd's bytes
};

struct QRVEditPlan {
  std::string archiveName;
  int64_t archiveLength = 0;
  unsigned char qrvHeader[QRV_HEADER_SIZE] = {};   // as in the archive
  unsigned char entry0[QRV_TOC_ENTRY_SIZE] = {};   // as in the archive
  unsigned char fqsHeader[FQS_HEADER_SIZE] = {};   // as in the archive
  std::vector<QRVEditRecord> records;              // in table order
  // Bytes after the archive's last record, kept at the end of the result.
  int64_t trailingPosition = 0;
  int64_t trailingLength = 0;
  // The archive's records were not back to back in table order.
  bool relaid = false;
  // The length of the edited archive.
  int64_t resultLength = 0;
  // The bytes each operation stores (0 for a delete and an update).
  std::vector<uint64_t> storedLengths;
  // What the updates did, entry by entry, and the files they ignored.
  std::vector<QRVUpdateOutcome> updates;
  std::vector<std::string> ignored;
  // Some operation changes the archive's content. When none does, the
  // archive is kept as it is (layout included).
  bool changed = false;
};

// Text for messages: "ZGI $00004650".
std::string QRVEditResourceName(const char type[4], int32_t id);

// Plans the edit of the archive open as `archiveFd` (a regular file of
// `archiveLength` bytes) whose table is `toc`. Checks that the headers and
// every record lie inside the file, that no records overlap (unless
// `allowOverlap`), that each operation finds what it needs, and that the
// result fits the format. Reports a failure with one line on standard error
// and returns false with `failure` set; `plan` is then unspecified. When the
// records are not laid out as the writer lays them out, says so with one
// line and sets plan.relaid.
// `convert`, when set, is asked about the input of every replace and add;
// `same`, when set, about each changed file of an update.
// A replace whose bytes equal the resource's changes nothing; an update
// replaces the resources whose files changed (see QRVEditRequest).
bool QRVPlanEdit(int archiveFd, const std::string& archiveName, int64_t archiveLength,
                 const QRVTOC& toc, const std::vector<QRVEditOperation>& operations,
                 bool allowOverlap, QRVEditPlan& plan, QRVEditFailure& failure,
                 const QRVEditConvert& convert = QRVEditConvert(),
                 const QRVEditSame& same = QRVEditSame());

// Writes the planned archive to `out` at its current position (a stream
// opened for writing, nothing in its buffer yet), reading from `archiveFd`
// and the input files. A copy that comes up short (a file that changed since
// it was planned) or a failed write is reported on standard error and
// returns false with `failure` set; `out` then holds a partial archive.
// `outputName` names the output in messages.
bool QRVWriteEdit(FILE* out, int archiveFd, const QRVEditPlan& plan,
                  const std::string& outputName, QRVEditFailure& failure);

// A whole edit: the archive, the operations in order (for kReplace and
// kAdd, `dataName` names the input file; QRVEditArchive opens it) and where
// the result goes.
struct QRVEditRequest {
  std::string archive;
  std::vector<QRVEditOperation> operations;
  bool hasOutput = false;  // write to `output` and keep the archive
  std::string output;
  bool overwrite = false;  // an existing `output` may be replaced
  bool allowOverlap = false;
  QRVEditConvert convert;  // inputs made into the bytes to store, when set
  QRVEditSame same;        // changed files of an update that show the same, when set
};

// What an edit wrote.
struct QRVEditResult {
  std::string target;                 // the file written; empty when nothing was
  std::vector<uint64_t> dataLengths;  // the bytes each operation stored (0 for kDelete)
  size_t resources = 0;
  int64_t length = 0;
  bool changed = false;                  // false: the archive's bytes were kept as they are
  std::vector<QRVUpdateOutcome> updates;  // what the updates did, entry by entry
  std::vector<std::string> ignored;       // files of their folders they ignored
};

// Opens the archive and reads its table, opens the inputs (regular files
// only, never waited on), plans, writes the result under a temporary name
// and gives it the target's name once complete, with every file closed
// first. An input whose signature or extension says it is of another type
// than its operation's draws a warning; its bytes are stored as given.
// An update (kUpdate) reads a manifest, or the one manifest of a folder, and
// for each entry whose file is there and differs from what the manifest
// recorded, replaces the entry's resource (matched by type and full ID, the
// n-th of a repeated ID by the n-th entry) once it has checked that the
// resource still has the bytes the manifest was made from.
// An edit that changes nothing writes nothing in place; with an output, the
// output gets the archive's bytes as they are.
// False, with the reason on standard error and `failure` set, when nothing
// was written.
// The archive is locked before it is read, without waiting: exclusively
// when it is edited in place, shared when the result goes to `output` (so
// runs that only read it do not exclude each other). A lock held elsewhere
// fails the edit at once with kBusy. Right after locking and again just
// before the result takes its name, the archive's name must still lead to
// the file read, unchanged; otherwise kChanged. Where the system allows
// (see file_lock.h) the lock is held until the result has its name.
bool QRVEditArchive(const QRVEditRequest& request, QRVEditResult& result,
                    QRVEditFailure& failure);

#endif
