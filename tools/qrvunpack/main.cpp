// qrvunpack: writes the resources of QRV archives out as loose files.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "directories.h"
#include "file_io.h"
#include "file_status.h"
#include "manifest.h"
#include "output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"
#include "zgi.h"

namespace {

// Type texts given on the command line keep at most three characters.
constexpr size_t kTypeTextLength = 3;

enum class Mode { kAll, kOneType, kOneResource };

struct Settings {
  std::string directory;
  Mode mode = Mode::kAll;
  char type[kTypeTextLength + 1] = {};
  int32_t id = 0;
  bool verbose = false;
  bool overwrite = false;
  bool allowOverlap = false;  // extract from archives whose records overlap
  bool png = false;           // ZGI resources as PNG files
  bool manifest = false;      // a manifest beside each archive's files
  uint64_t maxPixels = ZGI_DEFAULT_MAX_PIXELS;  // the largest picture -png converts
};

using namespace qrvunpack_status;

void PrintUsage() {
  QRVOutLine("qrvunpack -- extracts the resources of a QRV format file.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvunpack [options] [filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -d path    output directory (made when missing)");
  QRVOutLine("           -t ZZZ     extract only type ZZZ resources");
  QRVOutLine("           -1 ZZZ N   extract only the resource with type ZZZ");
  QRVOutLine("                      and ID N (a hexadecimal number)");
  QRVOutLine("           -v         verbose output");
  QRVOutLine("           -!         overwrite existing files");
  QRVOutLine("           -overlap   allow records that overlap");
  QRVOutLine("           -png       write ZGI resources as PNG files");
  QRVOutLine("           -m         write a manifest with the files' digests");
  QRVOutLine("           -maxpixels N");
  QRVOutLine(QRVFormat("                      largest picture for -png, in pixels (default %llu)",
                       static_cast<unsigned long long>(ZGI_DEFAULT_MAX_PIXELS)));
  QRVOutLine("");
}

void SetType(Settings& settings, const char* text) {
  std::memset(settings.type, 0, sizeof settings.type);
  std::strncpy(settings.type, text, kTypeTextLength);
}

// Every option applies to the archives after it.
constexpr QRVOptionSpec kOptions[] = {
    {"-d", 1, true},   {"-t", 1, true},       {"-1", 2, true},   {"-v", 0, true},
    {"-!", 0, true},   {"-overlap", 0, true}, {"-png", 0, true}, {"-maxpixels", 1, true},
    {"-m", 0, true},
};
constexpr QRVToolSpec kTool = {"qrvunpack", PrintUsage, kOptions, std::size(kOptions),
                               "archive",   0};

// Applies an option with its values; false, with its line printed, for a
// value it cannot take.
bool ApplyOption(Settings& settings, const QRVArgument& option) {
  if (option.Is("-maxpixels")) {
    if (QRVParseMaxPixels(option.Value(0), settings.maxPixels)) return true;
    QRVErrLine(QRVMaxPixelsError(option.Value(0)));
    return false;
  }
  if (option.Is("-d")) {
    settings.directory = option.Value(0);
  } else if (option.Is("-t")) {
    SetType(settings, option.Value(0));
    settings.mode = Mode::kOneType;
  } else if (option.Is("-1")) {
    SetType(settings, option.Value(0));
    settings.id = QRVParseClampedID(option.Value(1), 16);
    settings.mode = Mode::kOneResource;
  } else if (option.Is("-v")) {
    settings.verbose = true;
  } else if (option.Is("-overlap")) {
    settings.allowOverlap = true;
  } else if (option.Is("-png")) {
    settings.png = true;
  } else if (option.Is("-m")) {
    settings.manifest = true;
  } else {
    settings.overwrite = true;
  }
  return true;
}

// Extracts as the settings say. With -png, ZGI resources become PNG files;
// one that does not decode or is past the pixel budget is written as it is
// and counted in `notConverted`.
bool Extract(FILE* archive, const QRVTOC& toc, const std::string& basename,
             const Settings& s, int& notConverted, QRVManifest* manifest) {
  const QRVExtractConversion toPNG = {"ZGI", "png", ZGIResourceToPNG, s.maxPixels,
                                      &notConverted};
  const QRVExtractConversion* conversion = s.png ? &toPNG : nullptr;
  switch (s.mode) {
    case Mode::kAll:
      return QRVExtractAllResources(archive, toc, basename, s.directory, s.overwrite,
                                    s.verbose, conversion, manifest);
    case Mode::kOneType:
      return QRVExtractAllResourcesOfType(archive, toc, basename, s.directory, s.type,
                                          s.overwrite, s.verbose, conversion, manifest);
    case Mode::kOneResource:
      break;
  }
  return QRVExtractMatchingResource(archive, toc, basename, s.directory, s.type, s.id,
                                    s.overwrite, s.verbose, conversion, manifest);
}

// With -m: extracts as Extract does and writes the manifest of the files
// written beside them. An existing manifest is refused, without -!, before
// any file is written. The manifest names the archive as the command line
// gave it.
bool ExtractWithManifest(FILE* archive, const QRVTOC& toc, const char* name,
                         const std::string& basename, const Settings& s, int& notConverted) {
  if (!s.manifest) return Extract(archive, toc, basename, s, notConverted, nullptr);
  const std::string path = QRVManifestPath(s.directory, basename);
  if (!s.overwrite && QRVNameTaken(path, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Output file " + path + " already exists!");
    return false;
  }
  QRVManifest manifest;
  manifest.archive = name;
  return Extract(archive, toc, basename, s, notConverted, &manifest) &&
         QRVWriteManifest(path, manifest, s.overwrite);
}

int Finish(int status) { return QRVFinishRun(status, kOutputFailed); }

// Records that share bytes would let a small archive extract to many times
// its size: such an archive is refused unless -overlap allows it.
bool RefuseOverlap(const QRVTOC& toc, const char* name, const Settings& settings) {
  int32_t first = 0;
  int32_t second = 0;
  if (settings.allowOverlap || !QRVFindOverlappingRecords(toc, first, second)) return false;
  QRVErrLine(QRVFormat("Records %d and %d of %s overlap; nothing extracted (-overlap allows it).",
                       static_cast<int>(first), static_cast<int>(second), name));
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return Finish(status);

  Settings settings;
  bool found = false;         // a one-resource extraction succeeded in this run
  bool archiveNamed = false;  // the run met an archive name
  // Failed: an archive refused for overlapping records. Input failed: an
  // archive, or a picture for -png, could not be handled.
  QRVRunOutcome outcome;
  for (size_t k = 0; k < arguments.size(); ++k) {
    const QRVArgument& argument = arguments[k];
    if (!argument.IsName()) {
      if (!argument.Complete() || !ApplyOption(settings, argument)) {
        PrintUsage();
        return Finish(QRV_STATUS_USAGE);
      }
      continue;
    }
    const char* arg = argument.text;

    archiveNamed = true;
    QRVOutLine(std::string("File: ") + arg);
    // Only a regular file is opened, so that a FIFO never hangs the run.
    FILE* archive = QRVOpenNamedInput(arg);
    if (archive == nullptr) {
      outcome.InputFailed();
      continue;
    }
    // Records are read at scattered positions, each in one piece: a buffer
    // would only add copies and read-ahead.
    std::setvbuf(archive, nullptr, _IONBF, 0);
    QRVTOC toc;
    if (!QRVReadTableOfContents(archive, toc)) {
      std::fclose(archive);
      outcome.InputFailed();
      continue;
    }
    const bool overlapping = RefuseOverlap(toc, arg, settings);
    if (overlapping) outcome.Failed(kFailed);
    int notConverted = 0;
    // The output directory is made, with its missing parents, for an
    // archive that is read; one that cannot be made fails the extraction.
    const bool extracted = !overlapping && QRVMakeOutputDirectory(settings.directory) &&
                           ExtractWithManifest(archive, toc, arg, GetFileBasename(arg), settings,
                                               notConverted);
    if (notConverted > 0) outcome.InputFailed();
    QRVReleaseTOC(toc);
    std::fclose(archive);

    if (settings.mode == Mode::kOneResource) {
      if (extracted) found = true;
      if (k + 1 < arguments.size()) continue;
      if (found) return Finish(outcome.Status());
      QRVErrLine(QRVFormat("Failed to find matching resource %s $%x", settings.type,
                           static_cast<unsigned>(static_cast<uint32_t>(settings.id))));
      return Finish(kFailed);
    }
    if (!extracted) return Finish(kFailed);
  }
  // A one-resource run that ends on an archive it could not read, with
  // nothing found, prints no message but did not do its work.
  if (settings.mode == Mode::kOneResource && archiveNamed && !found) outcome.InputFailed();
  return Finish(outcome.Status());
}
