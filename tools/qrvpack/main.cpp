// qrvpack: builds a QRV archive from loose resource files. Every input is
// measured when it is met (inputs that cannot be measured, such as pipes,
// are read into memory); the archive is written after the last argument,
// its records' data copied from the files, through the safe output, so a
// failed run never leaves a partial or damaged archive.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"

namespace {

constexpr int32_t kDefaultStartingID = 18000;
constexpr int32_t kNoStartingID = -1;
constexpr size_t kTypeChars = 3;

using namespace qrvpack_status;


void PrintUsage() {
  QRVOutLine("qrvpack -- writes a QRV file containing the specified resource files.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvpack [out-options] outputfile [rsrc-options] [rsrc-filenames]");
  QRVOutLine("");
  QRVOutLine("Output Options:");
  QRVOutLine("           -v         verbose output");
  QRVOutLine("           -!         overwrite existing files");
  QRVOutLine("");
  QRVOutLine("Resource Options:     (may be repeated before each input filename)");
  QRVOutLine("           -t ZZZ     assign type ZZZ to the following resources");
  QRVOutLine("                      (qrvpack can usually guess the type if not provided)");
  QRVOutLine("           -g         guess resource types (ends usage of previous -t option)");
  QRVOutLine("           -id N      number the following resources starting with");
  QRVOutLine("                      ID N (a decimal number). Default is " +
             std::to_string(kDefaultStartingID));
  QRVOutLine("           -hid N     number the following resources starting with");
  QRVOutLine("                      ID N (a hexadecimal number)");
  QRVOutLine("");
}

// IDs count on past the top of the range by two's-complement wrap-around.
int32_t NextID(int32_t id) {
  return static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
}

struct Settings {
  bool verbose = false;
  bool overwrite = false;
  bool guessing = true;
  char forcedType[4] = {0, 0, 0, 0};
  int32_t startingID = kNoStartingID;
  int32_t nextID = kNoStartingID;
};

int StatusOf(QRVPackFailure failure) {
  switch (failure) {
    case QRVPackFailure::kCannotOpenInput:
      return kCannotOpenInput;
    case QRVPackFailure::kNoType:
      return kCannotDetermineType;
    case QRVPackFailure::kCannotReadInput:
      return kCannotReadInput;
    case QRVPackFailure::kOutputExists:
      return kOutputExists;
    case QRVPackFailure::kNoInputs:
      return kNoInputs;
    case QRVPackFailure::kCannotOpenOutput:
      return kCannotOpenOutput;
    case QRVPackFailure::kNone:
    case QRVPackFailure::kTooLarge:
    case QRVPackFailure::kWrite:
      break;
  }
  return kWriteFailed;
}

// Adds one input file. Returns 0, or the status to end the run with.
int AddInput(const std::string& name, Settings& settings, QRVPackBuilder& pack) {
  if (settings.verbose) QRVOutLine("Input File:  " + name);
  const QRVPackFailure failure = pack.Add(
      name, settings.guessing ? nullptr : settings.forcedType, [&](const char type[4]) {
        if (settings.startingID == kNoStartingID) {
          if (settings.verbose)
            QRVOutLine("Starting with default ID " + std::to_string(kDefaultStartingID));
          settings.startingID = kDefaultStartingID;
          settings.nextID = kDefaultStartingID;
        }
        if (settings.verbose)
          QRVOutLine("Rsrc type: " + QRVTypeText(type) +
                     "  Rsrc ID: " + std::to_string(settings.nextID));
        const int32_t id = settings.nextID;
        settings.nextID = NextID(settings.nextID);
        return id;
      });
  if (failure == QRVPackFailure::kNoType)
    QRVErrLine("Could not determine resource type for file " + name +
               ". Please supply a type with the -t option.");
  return failure == QRVPackFailure::kNone ? 0 : StatusOf(failure);
}

// The resource options apply to the inputs after them; -v (verbose from
// where it stands) and -! (checked at the end) may stand anywhere.
constexpr QRVOptionSpec kOptions[] = {
    {"-t", 1, true},   {"-g", 0, true},  {"-id", 1, true},
    {"-hid", 1, true}, {"-v", 0, false}, {"-!", 0, false},
};
// The first name is the archive's; the inputs come after it.
constexpr QRVToolSpec kTool = {"qrvpack",    PrintUsage, kOptions, std::size(kOptions),
                               "input file", 1};

int Run(const std::vector<QRVArgument>& arguments) {
  Settings settings;
  std::string outputName;
  bool outputNamed = false;
  QRVPackBuilder pack;
  // The output, -! and the number of inputs are known from the start, so
  // each input goes into the archive as it is read.
  size_t names = 0;
  bool overwrite = false;
  const char* output = nullptr;
  for (const QRVArgument& argument : arguments) {
    if (argument.IsName() && names++ == 0) output = argument.text;
    if (argument.Is("-!")) overwrite = true;
  }
  if (names > 1) pack.WriteWhileAdding(output, overwrite, names - 1);

  for (const QRVArgument& argument : arguments) {
    if (!argument.Complete()) {
      QRVErrLine(std::string("No value specified for ") + argument.text + " option.");
      return kMissingValue;
    }
    if (argument.Is("-t")) {
      const char* value = argument.Value(0);
      // The first three characters as typed, zero bytes after them.
      std::memset(settings.forcedType, 0, sizeof settings.forcedType);
      for (size_t k = 0; k < kTypeChars && value[k] != '\0'; ++k) settings.forcedType[k] = value[k];
      settings.guessing = false;
    } else if (argument.Is("-g")) {
      settings.guessing = true;
    } else if (argument.Is("-id") || argument.Is("-hid")) {
      settings.startingID = QRVParseClampedID(argument.Value(0), argument.Is("-id") ? 10 : 16);
      settings.nextID = settings.startingID;
    } else if (argument.Is("-v")) {
      settings.verbose = true;  // from here on
    } else if (argument.Is("-!")) {
      settings.overwrite = true;  // matters only at the end
    } else if (!outputNamed) {
      outputName = argument.text;
      outputNamed = true;
      if (settings.verbose) QRVOutLine("Output File: " + outputName);
    } else {
      const int status = AddInput(argument.text, settings, pack);
      if (status != 0) return status;
    }
  }
  if (!outputNamed) {
    QRVErrLine("Insufficient arguments: no output file specified. ");
    return kNoOutputName;
  }
  const QRVPackFailure failure = pack.Write(outputName, settings.overwrite);
  if (failure != QRVPackFailure::kNone) return StatusOf(failure);
  if (settings.verbose) QRVOutLine("Successfully wrote output file " + outputName);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return QRVFinishRun(status, kReportFailed);
  return QRVFinishRun(Run(arguments), kReportFailed);
}
