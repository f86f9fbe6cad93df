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
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"

namespace {

constexpr int32_t kDefaultStartingID = 18000;
constexpr int32_t kNoStartingID = -1;
constexpr size_t kTypeChars = 3;

using namespace qrvpack_status;

// Every position in the archive must fit a signed 32-bit number: the table's
// offsets and the readers' file positions are signed 32-bit.
constexpr int64_t kMaxArchiveSize = INT32_MAX;
constexpr int64_t kEmptyArchiveSize = QRV_HEADER_SIZE + QRV_TOC_ENTRY_SIZE + FQS_HEADER_SIZE;
// The largest data length a record's 32-bit size field can describe.
constexpr int64_t kMaxRecordData = int64_t{UINT32_MAX} - QRV_RECORD_HEADER_SIZE;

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

// Owns the records read so far (headers alone for the inputs whose data stay
// in their files); releases them on every way out of the run.
struct ResourceListOwner {
  QRVResourceList list;
  std::vector<std::string> dataPaths;  // per record: its file, or "" when in memory
  ~ResourceListOwner() { QRVReleaseResourceList(list); }
};

struct Settings {
  bool verbose = false;
  bool overwrite = false;
  bool guessing = true;
  char forcedType[4] = {0, 0, 0, 0};
  int32_t startingID = kNoStartingID;
  int32_t nextID = kNoStartingID;
};

// Reads one input file into a record at the end of the list. Returns 0, or
// the status to end the run with.
int AddInput(const std::string& name, Settings& settings, ResourceListOwner& owner,
             int64_t& archiveSize) {
  QRVResourceList& resources = owner.list;
  if (settings.verbose) QRVOutLine("Input File:  " + name);
  if (resources.size() >= static_cast<size_t>(QRV_MAX_RESOURCES)) {
    QRVErrLine("Too many input files: a QRV file holds at most " +
               std::to_string(QRV_MAX_RESOURCES) + " resources.");
    return kWriteFailed;
  }
  FILE* in = std::fopen(name.c_str(), "rb");
  bool directory = false;
  int64_t regularLength = -1;  // -1 for anything but a regular file
  const bool measured =
      in != nullptr && QRVMeasureDescriptor(fileno(in), directory, regularLength);
  // A directory opens on some systems (measuring it tells it then) and not
  // on others.
  if ((measured && directory) || (in == nullptr && QRVIsDirectory(name))) {
    QRVErrLine("Input file " + name + " is a directory.");
    QRVErrLine("Stopping without writing QRV file.");
    if (in != nullptr) std::fclose(in);
    return kCannotReadInput;
  }
  if (in == nullptr) {
    QRVErrLine("Could not open input file " + name);
    return kCannotOpenInput;
  }
  // The whole file is read in one request straight into the record; a
  // stream buffer would only add a copy and a read for the tail.
  std::setvbuf(in, nullptr, _IONBF, 0);
  char type[4] = {0, 0, 0, 0};
  if (settings.guessing) {
    if (!QRVDetermineResourceStreamType(in, name, type)) {
      QRVErrLine("Could not determine resource type for file " + name +
                 ". Please supply a type with the -t option.");
      std::fclose(in);
      return kCannotDetermineType;
    }
  } else {
    std::memcpy(type, settings.forcedType, sizeof type);
  }
  if (settings.startingID == kNoStartingID) {
    if (settings.verbose)
      QRVOutLine("Starting with default ID " + std::to_string(kDefaultStartingID));
    settings.startingID = kDefaultStartingID;
    settings.nextID = kDefaultStartingID;
  }
  if (settings.verbose)
    QRVOutLine("Rsrc type: " + QRVTypeText(type) + "  Rsrc ID: " + std::to_string(settings.nextID));

  // Refuse an input that would take the archive past what its offsets can
  // address before reading it. Lengths the record cannot hold at all (and
  // empty or unmeasurable inputs) are left to the record maker to report.
  // The sum is formed only for a length the record can hold, so that it
  // cannot overflow (a directory can measure as the largest file offset).
  // A regular file's length; -1 for anything else (the record maker then
  // measures or refuses it itself).
  const int64_t length = regularLength;
  if (length > 0 && length <= kMaxRecordData &&
      archiveSize + QRV_TOC_ENTRY_SIZE + QRV_RECORD_HEADER_SIZE + length > kMaxArchiveSize) {
    QRVErrLine("Input file " + name + " does not fit: a QRV file holds at most " +
               std::to_string(kMaxArchiveSize) + " bytes.");
    std::fclose(in);
    return kWriteFailed;
  }

  // A regular file is only measured now; its bytes are copied when the
  // archive is written. Anything else is read whole.
  QRVResource* resource = nullptr;
  const bool streamed = length >= 0;
  if (!(streamed ? QRVNewResourceHeader(type, settings.nextID, length, resource)
                 : QRVNewResourceFromFile(in, type, settings.nextID, 0, resource))) {
    QRVErrLine("Error while reading file " + name);
    QRVErrLine("Stopping without writing QRV file.");
    std::fclose(in);
    return kCannotReadInput;
  }
  resources.push_back(resource);
  owner.dataPaths.push_back(streamed ? name : std::string());
  archiveSize += QRV_TOC_ENTRY_SIZE + resource->size;
  std::fclose(in);
  settings.nextID = NextID(settings.nextID);
  return 0;
}

// Writes the archive once every argument has been taken. Returns the status.
int WriteArchive(const std::string& outputName, bool outputNamed, const Settings& settings,
                 ResourceListOwner& owner) {
  QRVResourceList& resources = owner.list;
  if (!outputNamed) {
    QRVErrLine("Insufficient arguments: no output file specified. ");
    return kNoOutputName;
  }
  if (!settings.overwrite && QRVNameTaken(outputName, QRVNamePolicy::kUserName)) {
    QRVErrLine("Output file " + outputName + " already exists!");
    return kOutputExists;
  }
  if (resources.empty()) {
    QRVErrLine("Warning: no input files specified. QRV file will not contain any resources. ");
    return kNoInputs;
  }
  QRVSafeOutput out;
  if (!QRVSafeOpen(outputName, out)) {
    QRVErrLine("Error opening output file " + outputName);
    return kCannotOpenOutput;
  }
  bool inputChanged = false;
  if (!QRVWriteFileStreaming(out.stream, resources, owner.dataPaths, inputChanged)) {
    // The library has said what failed; the output name is left as it was.
    QRVSafeDiscard(out);
    if (!inputChanged) return kWriteFailed;
    QRVErrLine("Stopping without writing QRV file.");
    return kCannotReadInput;
  }
  // A full disk may only show when the buffered bytes are flushed at close.
  if (QRVSafeCommit(out, true) != QRVSafeCommitResult::kCommitted) {
    QRVErrLine("Error writing output file " + outputName);
    return kWriteFailed;
  }
  if (settings.verbose) QRVOutLine("Successfully wrote output file " + outputName);
  return 0;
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
  ResourceListOwner resources;
  int64_t archiveSize = kEmptyArchiveSize;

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
      const int status = AddInput(argument.text, settings, resources, archiveSize);
      if (status != 0) return status;
    }
  }
  return WriteArchive(outputName, outputNamed, settings, resources);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return QRVFinishRun(status, kReportFailed);
  return QRVFinishRun(Run(arguments), kReportFailed);
}
