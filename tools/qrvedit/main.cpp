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
#include "edit_pictures.h"
#include "output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"
#include "zgi.h"

namespace {

using namespace qrvedit_status;

// Caps the type given to -r, -a and -d. Longer text is a usage error; shorter text has only its
// own bytes copied into the edit's type.
constexpr size_t kMaxTypeBytes = 4;

void PrintUsage() {
  QRVOutLine("qrvedit -- replaces, adds and deletes resources of a QRV file.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvedit [options] archive operations");
  QRVOutLine("");
  QRVOutLine("Options:   -o path    write the edited archive to path (the archive is kept)");
  QRVOutLine("           -!         overwrite an existing -o file");
  QRVOutLine("           -overlap   accept an archive whose records overlap");
  QRVOutLine("           -raw       store files given for ZGI resources as they are");
  QRVOutLine("                      (PNG, PAM and PPM images are otherwise encoded)");
  QRVOutLine("           -v         verbose output");
  QRVOutLine("");
  QRVOutLine("Operations: (applied in order; N is the ID as qrvdir prints it, hexadecimal)");
  QRVOutLine("           -r ZZZ N F replace the data of resource ZZZ $N with file F");
  QRVOutLine("           -a ZZZ N F add file F as resource ZZZ $N after the last one");
  QRVOutLine("           -d ZZZ N   delete resource ZZZ $N");
  QRVOutLine("           -u WHERE   replace the resources whose files changed in the folder");
  QRVOutLine("                      WHERE, as its manifest (from qrvunpack -m) tells");
  QRVOutLine("");
}

// Holds the edit passed on to QRVEditArchive, plus the input path that the -v report prints.
struct Operation {
  QRVEditOperation edit;
  std::string path;  // the input file of -r and -a
};

// Filled by ParseArguments. hasOutput and hasArchive record whether a name was given at all, and
// hasArchive also makes a second name a usage error.
struct Settings {
  bool verbose = false;
  bool overwrite = false;
  bool allowOverlap = false;
  bool raw = false;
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
    {"-o", 1, false}, {"-!", 0, false}, {"-overlap", 0, false}, {"-raw", 0, false}, {"-v", 0, false},
    {"-r", 3, false}, {"-a", 3, false}, {"-d", 2, false}, {"-u", 1, false},
};
constexpr QRVToolSpec kTool = {"qrvedit", PrintUsage, kOptions, std::size(kOptions), "archive", 0};

// Takes an operation and its values; returns 0 or the status.
int TakeOperation(const QRVArgument& argument, Settings& settings) {
  // Only -r, -a, -d and -u reach here, because ParseArguments handles the other options first. -u
  // takes one value, a folder or manifest, and sets no type or ID.
  const std::string option = argument.text;
  Operation op;
  if (option == "-u") {
    op.edit.kind = QRVEditKind::kUpdate;
    op.path = argument.Value(0);
    op.edit.dataName = op.path;
    settings.operations.push_back(op);
    return 0;
  }
  // Since only four options arrive, anything that is neither -r nor -a is -d.
  op.edit.kind = option == "-r"   ? QRVEditKind::kReplace
                 : option == "-a" ? QRVEditKind::kAdd
                                  : QRVEditKind::kDelete;
  const std::string type = argument.Value(0);
  // For example, "ABCDE" (5 bytes) is refused, while "PIC" (3 bytes) is copied as is.
  if (type.size() > kMaxTypeBytes)
    return UsageError("Invalid type " + type + " for " + option + ": at most four characters.");
  std::memcpy(op.edit.type, type.data(), type.size());
  // The ID is read as hexadecimal, the form qrvdir prints. A failed parse ends the run with a
  // usage status.
  if (!QRVParseHexID(argument.Value(1), op.edit.id))
    return UsageError(std::string("Invalid ID ") + argument.Value(1) + " for " + option +
                      ": 1 to 8 hexadecimal digits expected.");
  // -d has only two values, so Value(2) is read only for replace and add.
  if (op.edit.kind != QRVEditKind::kDelete) {
    op.path = argument.Value(2);
    op.edit.dataName = op.path;
  }
  settings.operations.push_back(op);
  return 0;
}

// Returns 0 or a usage status. Arguments are taken in order: the first plain name is the archive,
// and another one is an error.
int ParseArguments(const std::vector<QRVArgument>& arguments, Settings& settings) {
  for (const QRVArgument& argument : arguments) {
    const std::string arg = argument.text;
    if (argument.IsName()) {
      if (settings.hasArchive) return UsageError("Unexpected argument " + arg);
      settings.archive = arg;
      settings.hasArchive = true;
      continue;
    }
    // An option whose values were cut short by the end of the command line. The last choice covers
    // -r and -a, which both need three values.
    if (!argument.Complete()) {
      const char* needs = arg == "-o"   ? "a file name"
                          : arg == "-u" ? "a manifest or a folder"
                          : arg == "-d" ? "TYPE and ID"
                                        : "TYPE, ID and FILE";
      return UsageError("Option " + arg + " needs " + needs + ".");
    }
    if (arg == "-v") {
      settings.verbose = true;
    } else if (arg == "-!") {
      settings.overwrite = true;
    } else if (arg == "-overlap") {
      settings.allowOverlap = true;
    } else if (arg == "-raw") {
      settings.raw = true;
    } else if (arg == "-o") {
      settings.output = argument.Value(0);
      settings.hasOutput = true;
    } else {
      const int status = TakeOperation(argument, settings);
      if (status != 0) return status;
    }
  }
  // These checks wait until after the loop so that options and operations may stand before the
  // archive name.
  if (!settings.hasArchive) return UsageError("No archive specified.");
  if (settings.operations.empty()) return UsageError("No operation specified.");
  return 0;
}

// The -v lines of operation `operation`, an update: each entry replaced or
// left.
void PrintUpdate(const QRVEditResult& result, size_t operation) {
  // result.updates holds the outcomes of every -u. Filtering by the operation's index prints each
  // update's lines at its own place in the report.
  for (const QRVUpdateOutcome& outcome : result.updates) {
    if (outcome.operation != operation) continue;
    const std::string resource = QRVEditResourceName(outcome.type, outcome.id);
    switch (outcome.action) {
      case QRVUpdateAction::kReplaced:
        QRVOutLine("Replaced " + resource + " with " + outcome.file + " (" +
                   std::to_string(static_cast<unsigned long long>(outcome.stored)) + " bytes)");
        break;
      case QRVUpdateAction::kUnchanged:
        QRVOutLine("Left " + resource + ": " + outcome.file + " is unchanged");
        break;
      case QRVUpdateAction::kMissing:
        QRVOutLine("Left " + resource + ": " + outcome.file + " is not in the folder");
        break;
    }
  }
}

// Walks the operations in command-line order. dataLengths is indexed by that same position,
// because Run builds request.operations in this order.
void PrintReport(const Settings& settings, const QRVEditResult& result) {
  for (size_t i = 0; i < settings.operations.size(); ++i) {
    const Operation& op = settings.operations[i];
    const std::string resource = QRVEditResourceName(op.edit.type, op.edit.id);
    const std::string bytes =
        " (" + std::to_string(static_cast<unsigned long long>(result.dataLengths[i])) + " bytes)";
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
      case QRVEditKind::kUpdate:
        PrintUpdate(result, i);
        break;
    }
  }
  for (const std::string& file : result.ignored)
    QRVOutLine("Ignored " + file + ": the manifest does not list it");
  // An empty target means nothing was written. Run reports that case itself, even without -v.
  if (result.target.empty()) return;
  QRVOutLine("Wrote " + result.target + ": " + std::to_string(result.resources) + " resources, " +
             std::to_string(static_cast<long long>(result.length)) + " bytes");
}

int Run(const std::vector<QRVArgument>& arguments) {
  Settings settings;
  const int usage = ParseArguments(arguments, settings);
  if (usage != 0) return usage;
  QRVEditRequest request;
  request.archive = settings.archive;
  request.hasOutput = settings.hasOutput;
  request.output = settings.output;
  request.overwrite = settings.overwrite;
  request.allowOverlap = settings.allowOverlap;
  // -raw affects only the conversion of input pictures. Comparing files for -u still treats
  // pictures as pictures, and both are limited to ZGI_DEFAULT_MAX_PIXELS.
  request.convert = QRVEditPictureConversion(ZGI_DEFAULT_MAX_PIXELS, settings.raw);
  request.same = QRVEditPictureComparison(ZGI_DEFAULT_MAX_PIXELS);
  // The order is kept so that index i in the result matches settings.operations[i] in PrintReport.
  for (const Operation& op : settings.operations) request.operations.push_back(op.edit);
  QRVEditResult result;
  QRVEditFailure failure = QRVEditFailure::kNone;
  // A failed edit maps its failure kind to the exit status and prints no report.
  if (!QRVEditArchive(request, result, failure)) return QRVEditExitStatus(failure);
  if (settings.verbose) PrintReport(settings, result);
  // Printed whether or not -v was given, so a run that changes nothing is never silent.
  if (result.target.empty()) QRVOutLine("Nothing changed in " + settings.archive + "; nothing written.");
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  // Both paths end through QRVFinishRun with kReportFailed, including when QRVBeginTool stops the
  // run early.
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return QRVFinishRun(status, kReportFailed);
  return QRVFinishRun(Run(arguments), kReportFailed);
}
