// qrvunpack: writes the resources of QRV archives out as loose files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive.h"
#include "file_status.h"
#include "output.h"
#include "process.h"
#include "standard_options.h"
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
};

// -png: ZGI resources become PNG files; one that does not decode is written
// as it is.
const QRVExtractConversion kZGIToPNG = {"ZGI", "png", ZGIResourceToPNG, ZGI_DEFAULT_MAX_PIXELS};

// Status when a report line could not be written to standard output.
constexpr int kStatusOutputFailed = 2;

void PrintUsage() {
  QRVOutLine("qrvunpack -- extracts the resources of a QRV format file.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvunpack [options] [filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -d path    output directory");
  QRVOutLine("           -t ZZZ     extract only type ZZZ resources");
  QRVOutLine("           -1 ZZZ N   extract only the resource with type ZZZ");
  QRVOutLine("                      and ID N (a hexadecimal number)");
  QRVOutLine("           -v         verbose output");
  QRVOutLine("           -!         overwrite existing files");
  QRVOutLine("           -overlap   allow records that overlap");
  QRVOutLine("           -png       write ZGI resources as PNG files");
  QRVOutLine("");
}

void SetType(Settings& settings, const char* text) {
  std::memset(settings.type, 0, sizeof settings.type);
  std::strncpy(settings.type, text, kTypeTextLength);
}

// A hexadecimal id as strtol reads it, clamped to the signed 32-bit range
// (a long is wider than that here).
int32_t ParseId(const char* text) {
  long value = std::strtol(text, nullptr, 16);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Number of values each option consumes; -1 when the word is no option.
int OptionValueCount(const char* arg) {
  if (std::strcmp(arg, "-d") == 0 || std::strcmp(arg, "-t") == 0) return 1;
  if (std::strcmp(arg, "-1") == 0) return 2;
  if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "-!") == 0 ||
      std::strcmp(arg, "-overlap") == 0 || std::strcmp(arg, "-png") == 0)
    return 0;
  return -1;
}

void ApplyOption(Settings& settings, char* argv[], int i) {
  const char* option = argv[i];
  if (std::strcmp(option, "-d") == 0) {
    settings.directory = argv[i + 1];
  } else if (std::strcmp(option, "-t") == 0) {
    SetType(settings, argv[i + 1]);
    settings.mode = Mode::kOneType;
  } else if (std::strcmp(option, "-1") == 0) {
    SetType(settings, argv[i + 1]);
    settings.id = ParseId(argv[i + 2]);
    settings.mode = Mode::kOneResource;
  } else if (std::strcmp(option, "-v") == 0) {
    settings.verbose = true;
  } else if (std::strcmp(option, "-overlap") == 0) {
    settings.allowOverlap = true;
  } else if (std::strcmp(option, "-png") == 0) {
    settings.png = true;
  } else {
    settings.overwrite = true;
  }
}

bool Extract(FILE* archive, const QRVTOC& toc, const std::string& basename,
             const Settings& s) {
  const QRVExtractConversion* conversion = s.png ? &kZGIToPNG : nullptr;
  switch (s.mode) {
    case Mode::kAll:
      return QRVExtractAllResources(archive, toc, basename, s.directory, s.overwrite,
                                    s.verbose, conversion);
    case Mode::kOneType:
      return QRVExtractAllResourcesOfType(archive, toc, basename, s.directory, s.type,
                                          s.overwrite, s.verbose, conversion);
    case Mode::kOneResource:
      break;
  }
  return QRVExtractMatchingResource(archive, toc, basename, s.directory, s.type, s.id,
                                    s.overwrite, s.verbose, conversion);
}

int Finish(int status) { return QRVFinishRun(status, kStatusOutputFailed); }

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
  QRVStartTool();
  TestPlatformAssumptions();
  if (QRVStandardOption(argc, argv, "qrvunpack", PrintUsage)) return Finish(0);
  if (argc < 2) {
    PrintUsage();
    return Finish(-1);
  }

  Settings settings;
  bool found = false;    // a one-resource extraction succeeded in this run
  bool refused = false;  // an archive was refused for overlapping records
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const int values = OptionValueCount(arg);
    if (values >= 0) {
      if (argc - 1 - i < values) {
        PrintUsage();
        return Finish(-1);
      }
      ApplyOption(settings, argv, i);
      i += values;
      continue;
    }

    QRVOutLine(std::string("File: ") + arg);
    if (QRVIsDirectory(arg)) {
      QRVErrLine(std::string("Input file ") + arg + " is a directory.");
      continue;
    }
    FILE* archive = std::fopen(arg, "rb");
    if (archive == nullptr) {
      QRVErrLine(std::string("Could not open input file ") + arg);
      continue;
    }
    // Records are read at scattered positions, each in one piece: a buffer
    // would only add copies and read-ahead.
    std::setvbuf(archive, nullptr, _IONBF, 0);
    QRVTOC toc;
    if (!QRVReadTableOfContents(archive, toc)) {
      std::fclose(archive);
      continue;
    }
    const bool overlapping = RefuseOverlap(toc, arg, settings);
    if (overlapping) refused = true;
    const bool extracted =
        !overlapping && Extract(archive, toc, GetFileBasename(arg), settings);
    QRVReleaseTOC(toc);
    std::fclose(archive);

    if (settings.mode == Mode::kOneResource) {
      if (extracted) found = true;
      if (i + 1 < argc) continue;
      if (found) return Finish(refused ? 1 : 0);
      QRVErrLine(QRVFormat("Failed to find matching resource %s $%x", settings.type,
                           static_cast<unsigned>(static_cast<uint32_t>(settings.id))));
      return Finish(1);
    }
    if (!extracted) return Finish(1);
  }
  return Finish(refused ? 1 : 0);
}
