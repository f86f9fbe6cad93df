// qrvedit: replaces, adds and deletes resources of a QRV archive and keeps
// every byte it was not asked to change. Every operation is checked before
// anything is written; the result goes through a temporary file that takes
// the archive's (or the -o file's) name only once it is complete.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "edit.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "paths.h"
#include "safe_output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"
#include "textutil.h"

namespace {

using namespace qrvedit_status;

constexpr size_t kMaxTypeBytes = 4;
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

// A usage error: one line saying what is wrong, then the usage text.
int UsageError(const std::string& message) {
  QRVErrLine(message);
  PrintUsage();
  return QRV_STATUS_USAGE;
}

// Every option and operation concerns the whole run and may stand anywhere;
// the operations are applied in the order given.
constexpr QRVOptionSpec kOptions[] = {
    {"-o", 1, false}, {"-!", 0, false}, {"-overlap", 0, false}, {"-v", 0, false},
    {"-r", 3, false}, {"-a", 3, false}, {"-d", 2, false},
};
constexpr QRVToolSpec kTool = {"qrvedit", PrintUsage, kOptions, std::size(kOptions), "archive", 0};

// Takes an operation and its values; returns 0 or the status.
int TakeOperation(const QRVArgument& argument, Settings& settings) {
  const std::string option = argument.text;
  Operation op;
  op.edit.kind = option == "-r"   ? QRVEditKind::kReplace
                 : option == "-a" ? QRVEditKind::kAdd
                                  : QRVEditKind::kDelete;
  const std::string type = argument.Value(0);
  if (type.size() > kMaxTypeBytes)
    return UsageError("Invalid type " + type + " for " + option + ": at most four characters.");
  std::memcpy(op.edit.type, type.data(), type.size());
  if (!QRVParseHexID(argument.Value(1), op.edit.id))
    return UsageError(std::string("Invalid ID ") + argument.Value(1) + " for " + option +
                      ": 1 to 8 hexadecimal digits expected.");
  if (op.edit.kind != QRVEditKind::kDelete) {
    op.path = argument.Value(2);
    op.edit.dataName = op.path;
  }
  settings.operations.push_back(op);
  return 0;
}

int ParseArguments(const std::vector<QRVArgument>& arguments, Settings& settings) {
  for (const QRVArgument& argument : arguments) {
    const std::string arg = argument.text;
    if (argument.IsName()) {
      if (settings.hasArchive) return UsageError("Unexpected argument " + arg);
      settings.archive = arg;
      settings.hasArchive = true;
      continue;
    }
    if (!argument.Complete()) {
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
      settings.output = argument.Value(0);
      settings.hasOutput = true;
    } else {
      const int status = TakeOperation(argument, settings);
      if (status != 0) return status;
    }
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

int Run(const std::vector<QRVArgument>& arguments) {
  Settings settings;
  const int usage = ParseArguments(arguments, settings);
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
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return QRVFinishRun(status, kReportFailed);
  return QRVFinishRun(Run(arguments), kReportFailed);
}
