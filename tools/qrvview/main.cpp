// qrvview: writes one self-contained HTML page that shows QRV archives:
// their tables, sortable and filterable, and per resource a preview (images,
// text, playable sounds, or a hex view) and a link that saves its bytes.
// Where the studio's WebAssembly module is installed, the page is the
// studio, which also changes archives and saves them; `-o PAGE` alone
// writes the empty studio.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "file_status.h"
#include "output.h"
#include "paths.h"
#include "safe_output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"
#include "view.h"
#include "zgi.h"

namespace {

using namespace qrvview_status;

void PrintUsage() {
  QRVOutLine("qrvview -- writes a web page that shows the contents of QRV files.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvview [options] filenames");
  QRVOutLine("           qrvview -o PAGE     (the empty studio)");
  QRVOutLine("");
  QRVOutLine("Options:   -o PAGE    write the page to PAGE (default: the first file's");
  QRVOutLine("                      name with .html in place of its extension)");
  QRVOutLine("           -!         overwrite an existing page");
  QRVOutLine("           -maxpixels N");
  QRVOutLine("                      preview pictures of at most N pixels (default");
  QRVOutLine("                      33554432) in the files after it");
  QRVOutLine("           -overlap   show the files after it even if records overlap");
  QRVOutLine("");
}

// The first archive's name with ".html" in place of its extension (or added
// where it has none), in the same directory.
std::string DefaultPageName(const std::string& archive) {
  const size_t slash = QRVLastSeparator(archive);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = archive.rfind('.');
  if (dot != std::string::npos && dot > start) return archive.substr(0, dot) + ".html";
  return archive + ".html";
}

// -o and -! concern the page, wherever they stand; -maxpixels and -overlap
// apply to the archives after them.
constexpr QRVOptionSpec kOptions[] = {
    {"-o", 1, false}, {"-!", 0, false}, {"-maxpixels", 1, true}, {"-overlap", 0, true},
};
constexpr QRVToolSpec kTool = {"qrvview", PrintUsage, kOptions, std::size(kOptions), "archive", 0};

int Run(const std::vector<QRVArgument>& arguments) {
  std::string pageName;
  bool overwrite = false;
  PageArchive settings;
  settings.maxPixels = ZGI_DEFAULT_MAX_PIXELS;
  std::vector<PageArchive> archives;
  for (const QRVArgument& argument : arguments) {
    if (argument.Is("-o")) {
      if (!argument.Complete()) {
        QRVErrLine("Option -o needs a file name.");
        return kMissingValue;
      }
      pageName = argument.Value(0);
    } else if (argument.Is("-!")) {
      overwrite = true;
    } else if (argument.Is("-maxpixels")) {
      if (!argument.Complete() || !QRVParseMaxPixels(argument.Value(0), settings.maxPixels)) {
        QRVErrLine(QRVMaxPixelsError(argument.Complete() ? argument.Value(0) : nullptr));
        return kMissingValue;
      }
    } else if (argument.Is("-overlap")) {
      settings.allowOverlap = true;
    } else {
      settings.name = argument.text;
      archives.push_back(settings);
    }
  }
  if (archives.empty() && pageName.empty()) {
    PrintUsage();
    return QRV_STATUS_USAGE;
  }
  StudioModule studio;
  const bool withStudio = FindStudioModule(studio);
  if (archives.empty() && !withStudio) {
    QRVErrLine(kNoStudioModuleLine);
    QRVErrLine("The empty studio cannot be written without it.");
    return QRV_STATUS_INPUT_FAILED;
  }
  if (pageName.empty()) pageName = DefaultPageName(archives.front().name);
  // Writing the page over an archive would destroy it (an archive named
  // game.html, or -o naming one): refused before anything is written.
  for (const PageArchive& archive : archives) {
    if (QRVSameFile(archive.name, pageName)) {
      QRVErrLine("Output file " + pageName + " is the input file " + archive.name);
      return kCannotOpenOutput;
    }
  }
  if (!overwrite && QRVNameTaken(pageName, QRVNamePolicy::kUserName)) {
    QRVErrLine("Output file " + pageName + " already exists!");
    return kOutputExists;
  }
  QRVSafeOutput out;
  if (!QRVSafeOpen(pageName, out)) {
    QRVErrLine("Error opening output file " + pageName);
    return kCannotOpenOutput;
  }
  bool inputFailed = false;
  if (!withStudio) QRVErrLine(kNoStudioModuleLine);
  if (!WritePage(out.stream, archives, kMaxPageBytes, inputFailed, withStudio ? &studio : nullptr)) {
    QRVSafeDiscard(out);
    QRVErrLine("Error writing output file " + pageName);
    return kWriteFailed;
  }
  if (!QRVSafeCommitReporting(out, true, pageName)) return kWriteFailed;
  return inputFailed ? QRV_STATUS_INPUT_FAILED : 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return QRVFinishRun(status, kReportFailed);
  return QRVFinishRun(Run(arguments), kReportFailed);
}
