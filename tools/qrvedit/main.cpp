// qrvedit: replaces, adds and deletes resources of a QRV archive and keeps
// every byte it was not asked to change. Every operation is checked before
// anything is written; the result goes through a temporary file that takes
// the archive's (or the -o file's) name only once it is complete.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "paths.h"
#include "process.h"
#include "safe_output.h"
#include "standard_options.h"
#include "textutil.h"

namespace {

// Exit statuses, aligned with qrvpack's where they mean the same.
constexpr int kUsageStatus = -1;
constexpr int kArchiveUnreadable = 1;
constexpr int kResourceMismatch = 2;
constexpr int kInputUnreadable = 3;
constexpr int kOutputExists = 5;
constexpr int kCannotOpenOutput = 6;
constexpr int kWriteFailed = 7;
constexpr int kReportFailed = 9;  // done, but a -v line could not be written

constexpr size_t kMaxTypeBytes = 4;
constexpr size_t kMaxIDDigits = 8;
constexpr size_t kSignatureSize = 4;
constexpr size_t kExtensionTypeChars = 3;

void PrintUsage() {
  QRVOutLine("qrvedit -- replaces, adds and deletes resources of a QRV file.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvedit [options] archive operations");
  QRVOutLine("");
  QRVOutLine("Options:   -o path    write the edited archive to path (the archive is kept)");
  QRVOutLine("           -!         overwrite an existing -o file");
  QRVOutLine("           -overlap   accept an archive whose records overlap");
  QRVOutLine("           -v         verbose output");
  QRVOutLine("");
  QRVOutLine("Operations: (applied in order; N is the ID as qrvdir prints it, hexadecimal)");
  QRVOutLine("           -r ZZZ N F replace the data of resource ZZZ $N with file F");
  QRVOutLine("           -a ZZZ N F add file F as resource ZZZ $N after the last one");
  QRVOutLine("           -d ZZZ N   delete resource ZZZ $N");
  QRVOutLine("");
}

struct Operation {
  QRVEditOperation edit;
  std::string path;  // the input file of -r and -a
};

struct Settings {
  bool verbose = false;
  bool overwrite = false;
  bool allowOverlap = false;
  bool hasOutput = false;
  std::string output;
  bool hasArchive = false;
  std::string archive;
  std::vector<Operation> operations;
};

// 1 to 8 hexadecimal digits, optionally after "0x", "0X" or "$"; nothing
// else, not even white space.
bool ParseID(const std::string& text, int32_t& id) {
  size_t start = 0;
  if (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0) {
    start = 2;
  } else if (text.compare(0, 1, "$") == 0) {
    start = 1;
  }
  const size_t digits = text.size() - start;
  if (digits < 1 || digits > kMaxIDDigits) return false;
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    value = (value << 4) | digit;
  }
  id = static_cast<int32_t>(value);
  return true;
}

// A usage error: one line saying what is wrong, then the usage text.
int UsageError(const std::string& message) {
  QRVErrLine(message);
  PrintUsage();
  return kUsageStatus;
}

// Takes an operation and its values at argv[i]; returns 0 or the status.
int TakeOperation(const std::string& option, char* argv[], int i, Settings& settings) {
  Operation op;
  op.edit.kind = option == "-r"   ? QRVEditKind::kReplace
                 : option == "-a" ? QRVEditKind::kAdd
                                  : QRVEditKind::kDelete;
  const std::string type = argv[i + 1];
  if (type.size() > kMaxTypeBytes)
    return UsageError("Invalid type " + type + " for " + option + ": at most four characters.");
  std::memcpy(op.edit.type, type.data(), type.size());
  if (!ParseID(argv[i + 2], op.edit.id))
    return UsageError(std::string("Invalid ID ") + argv[i + 2] + " for " + option +
                      ": 1 to 8 hexadecimal digits expected.");
  if (op.edit.kind != QRVEditKind::kDelete) {
    op.path = argv[i + 3];
    op.edit.dataName = op.path;
  }
  settings.operations.push_back(op);
  return 0;
}

// The number of values an option or operation takes; -1 for other words.
int ValueCount(const std::string& arg) {
  if (arg == "-v" || arg == "-!" || arg == "-overlap") return 0;
  if (arg == "-o") return 1;
  if (arg == "-d") return 2;
  if (arg == "-r" || arg == "-a") return 3;
  return -1;
}

int ParseArguments(int argc, char* argv[], Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const int values = ValueCount(arg);
    if (values < 0) {
      if (settings.hasArchive) return UsageError("Unexpected argument " + arg);
      settings.archive = arg;
      settings.hasArchive = true;
      continue;
    }
    if (argc - 1 - i < values) {
      const char* needs = arg == "-o" ? "a file name" : arg == "-d" ? "TYPE and ID" : "TYPE, ID and FILE";
      return UsageError("Option " + arg + " needs " + needs + ".");
    }
    if (arg == "-v") {
      settings.verbose = true;
    } else if (arg == "-!") {
      settings.overwrite = true;
    } else if (arg == "-overlap") {
      settings.allowOverlap = true;
    } else if (arg == "-o") {
      settings.output = argv[i + 1];
      settings.hasOutput = true;
    } else {
      const int status = TakeOperation(arg, argv, i, settings);
      if (status != 0) return status;
    }
    i += values;
  }
  if (!settings.hasArchive) return UsageError("No archive specified.");
  if (settings.operations.empty()) return UsageError("No operation specified.");
  return 0;
}

// Closes the descriptors the run opened, on every way out.
struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() { CloseAll(); }
  void CloseAll() {
    for (int fd : fds) QRVCloseDescriptor(fd);
    fds.clear();
  }
};

// The type the suite's detection sees in a file: a certain signature first,
// otherwise the extension of its name; empty when neither says anything.
std::string DetectedType(int fd, const std::string& path) {
  unsigned char bytes[kSignatureSize];
  if (QRVReadAt(fd, bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) {
    const uint32_t value = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                           (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    char type[4] = {0, 0, 0, 0};
    if (QRVDetermineResourceType(value, type) && std::strncmp(type, QRV_UNCERTAIN_TYPE, 4) != 0)
      return QRVTypeText(type);
  }
  const size_t slash = QRVLastSeparator(path);
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot + 1 >= path.size())
    return "";
  return strtoupper(path.substr(dot + 1, kExtensionTypeChars));
}

// The line for a file that opened but is no regular file (a FIFO, a device,
// a directory): such a file is never read, so that nothing can block on it.
std::string NotRegularMessage(const std::string& path) {
  return QRVInputOpenMessage(
      path, QRVIsDirectory(path) ? QRVInputOpen::kDirectory : QRVInputOpen::kNotRegular);
}

// Opens the input file of each -r and -a; returns 0 or the status.
int OpenInputs(Settings& settings, Descriptors& open) {
  for (Operation& op : settings.operations) {
    if (op.edit.kind == QRVEditKind::kDelete) continue;
    bool regular = true;
    uint64_t length = 0;
    const int fd = QRVOpenRegularForReading(op.path, regular, length);
    if (fd < 0) {
      QRVErrLine(regular ? "Could not open input file " + op.path : NotRegularMessage(op.path));
      return kInputUnreadable;
    }
    open.fds.push_back(fd);
    op.edit.dataFd = fd;
    op.edit.dataLength = length;
    const std::string detected = DetectedType(fd, op.path);
    const std::string type = QRVTypeText(op.edit.type);
    if (!detected.empty() && detected != type)
      QRVErrLine("Warning: " + op.path + " appears to be a " + detected + " resource, not " +
                 type + "; its bytes are stored as given.");
  }
  return 0;
}

int StatusOf(QRVEditFailure failure) {
  switch (failure) {
    case QRVEditFailure::kNotFound:
    case QRVEditFailure::kExists:
      return kResourceMismatch;
    case QRVEditFailure::kInput:
      return kInputUnreadable;
    case QRVEditFailure::kLimits:
    case QRVEditFailure::kWrite:
      return kWriteFailed;
    case QRVEditFailure::kNone:
    case QRVEditFailure::kArchive:
      break;
  }
  return kArchiveUnreadable;
}

void PrintReport(const Settings& settings, const QRVEditPlan& plan, const std::string& target) {
  for (const Operation& op : settings.operations) {
    const std::string resource = QRVEditResourceName(op.edit.type, op.edit.id);
    const std::string bytes =
        " (" + std::to_string(static_cast<unsigned long long>(op.edit.dataLength)) + " bytes)";
    switch (op.edit.kind) {
      case QRVEditKind::kReplace:
        QRVOutLine("Replaced " + resource + " with " + op.path + bytes);
        break;
      case QRVEditKind::kAdd:
        QRVOutLine("Added " + resource + " from " + op.path + bytes);
        break;
      case QRVEditKind::kDelete:
        QRVOutLine("Deleted " + resource);
        break;
    }
  }
  QRVOutLine("Wrote " + target + ": " + std::to_string(plan.records.size()) + " resources, " +
             std::to_string(static_cast<long long>(plan.resultLength)) + " bytes");
}

// Writes the planned archive to its target; returns the status.
int Write(const Settings& settings, Descriptors& open, int archiveFd, const QRVEditPlan& plan) {
  const std::string& target = settings.hasOutput ? settings.output : settings.archive;
  if (settings.hasOutput && !settings.overwrite && QRVNameTaken(target, QRVNamePolicy::kUserName)) {
    QRVErrLine("Output file " + target + " already exists!");
    return kOutputExists;
  }
  QRVSafeOutput out;
  if (!QRVSafeOpen(target, out)) {
    QRVErrLine("Error opening output file " + target);
    return kCannotOpenOutput;
  }
  QRVEditFailure failure = QRVEditFailure::kNone;
  if (!QRVWriteEdit(out.stream, archiveFd, plan, target, failure)) {
    QRVSafeDiscard(out);
    return StatusOf(failure);
  }
  // Everything is copied: the archive and the inputs are closed before the
  // new archive takes a name, which Windows refuses to replace while open.
  open.CloseAll();
  const bool replace = !settings.hasOutput || settings.overwrite;
  switch (QRVSafeCommit(out, replace)) {
    case QRVSafeCommitResult::kCommitted:
      break;
    case QRVSafeCommitResult::kExists:
      QRVErrLine("Output file " + target + " already exists!");
      return kOutputExists;
    case QRVSafeCommitResult::kWriteFailed:
      QRVErrLine("Error writing output file " + target);
      return kWriteFailed;
  }
  if (settings.verbose) PrintReport(settings, plan, target);
  return 0;
}

int Run(int argc, char* argv[]) {
  Settings settings;
  const int usage = ParseArguments(argc, argv, settings);
  if (usage != 0) return usage;

  Descriptors open;
  bool regular = true;
  uint64_t length = 0;
  const int archiveFd = QRVOpenRegularForReading(settings.archive, regular, length);
  if (archiveFd < 0) {
    QRVErrLine(regular ? "Could not open archive " + settings.archive
                       : NotRegularMessage(settings.archive));
    return kArchiveUnreadable;
  }
  open.fds.push_back(archiveFd);
  const int64_t archiveLength = static_cast<int64_t>(length);

  QRVTOC toc;
  {
    // The table is read through a stream on a second descriptor, so that
    // closing the stream leaves archiveFd open for the copies.
    FILE* stream = QRVStreamOnDuplicate(archiveFd);
    if (stream == nullptr) {
      QRVErrLine("Could not read archive " + settings.archive);
      return kArchiveUnreadable;
    }
    const bool read = QRVReadTableOfContents(stream, toc);
    std::fclose(stream);
    if (!read) {
      QRVErrLine("Could not read archive " + settings.archive);
      return kArchiveUnreadable;
    }
  }

  int status = OpenInputs(settings, open);
  if (status == 0) {
    std::vector<QRVEditOperation> operations;
    for (const Operation& op : settings.operations) operations.push_back(op.edit);
    QRVEditPlan plan;
    QRVEditFailure failure = QRVEditFailure::kNone;
    if (QRVPlanEdit(archiveFd, settings.archive, archiveLength, toc, operations,
                    settings.allowOverlap, plan, failure)) {
      status = Write(settings, open, archiveFd, plan);
    } else {
      status = StatusOf(failure);
    }
  }
  QRVReleaseTOC(toc);
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  QRVStartTool();
  TestPlatformAssumptions();
  if (QRVStandardOption(argc, argv, "qrvedit", PrintUsage)) return QRVFinishRun(0, kReportFailed);
  if (argc < 2) {
    PrintUsage();
    return QRVFinishRun(kUsageStatus, kReportFailed);
  }
  return QRVFinishRun(Run(argc, argv), kReportFailed);
}
