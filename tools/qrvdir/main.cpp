// qrvdir: lists the table of contents of QRV archives, as text or as one
// JSON document.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "file_io.h"
#include "output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"

using qrvdir_status::kOutputFailed;

static void PrintUsage() {
  QRVOutLine("qrvdir -- lists the table of contents of a QRV format file.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvdir [options] [filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -p   prints the filename at the start of each line");
  QRVOutLine("           -j   prints one JSON document (before every filename)");
  QRVOutLine("");
}

// -p applies to the archives after it; -j, to the whole run, stands before
// every archive.
static constexpr QRVOptionSpec kOptions[] = {{"-p", 0, true}, {"-j", 0, false}};
static constexpr QRVToolSpec kTool = {"qrvdir", PrintUsage, kOptions, std::size(kOptions),
                                      "archive", 0};

// The JSON document: a line that opens it, one or more lines per archive
// (the entries one a line), a line that closes it. `last` is the index of
// the last archive name among the arguments. True when every archive was
// read.
static bool ListAsJSON(const std::vector<QRVArgument>& arguments, size_t last) {
  bool allRead = true;
  QRVOutLine(QRV_JSON_DOCUMENT_START);
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (!arguments[k].IsName()) continue;
    const char* arg = arguments[k].text;
    QRVTOC toc;
    std::string error;
    const bool read = QRVReadArchiveForListing(arg, toc, error);
    if (read) QRVWarnOfOverlap(toc, arg);
    for (const std::string& line : QRVArchiveJSONLines(arg, read ? &toc : nullptr, error, k == last))
      QRVOutLine(line);
    if (read) QRVReleaseTOC(toc);
    else allRead = false;
  }
  QRVOutLine(QRV_JSON_DOCUMENT_END);
  return allRead;
}

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status))
    return QRVFinishRun(status, kOutputFailed);

  // -j must stand before every archive name, so that the document is never
  // mixed with text; look at the whole command line before printing.
  bool json = false;
  size_t lastArchive = arguments.size();
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (arguments[k].Is("-j")) {
      if (lastArchive != arguments.size()) {
        PrintUsage();
        return QRVFinishRun(QRV_STATUS_USAGE, kOutputFailed);
      }
      json = true;
    } else if (arguments[k].IsName()) {
      lastArchive = k;
    }
  }
  if (json) return QRVFinishRun(ListAsJSON(arguments, lastArchive) ? 0 : QRV_STATUS_INPUT_FAILED,
                                   kOutputFailed);

  bool printFileName = false;
  QRVRunOutcome outcome;
  for (const QRVArgument& argument : arguments) {
    if (argument.Is("-p")) {
      printFileName = true;
      continue;
    }
    const char* arg = argument.text;
    QRVOutLine(std::string("File: ") + arg);
    FILE* archive = QRVOpenNamedInput(arg);
    if (archive == nullptr) {
      outcome.InputFailed();
      continue;
    }
    QRVTOC toc;
    if (QRVReadTableOfContents(archive, toc)) {
      QRVWarnOfOverlap(toc, arg);
      QRVListTableOfContents(toc, printFileName ? arg : nullptr);
      QRVReleaseTOC(toc);
      QRVOutLine("");
      QRVOutLine("");
    } else {
      outcome.InputFailed();
    }
    std::fclose(archive);
  }
  return QRVFinishRun(outcome.Status(), kOutputFailed);
}
