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

// Opens and reads one archive's table. On failure the message is in `error`
// and on standard error, as the text listing prints it. Only a regular file
// is opened, so that a FIFO never hangs the run.
static bool ReadArchive(const char* name, QRVTOC& toc, std::string& error) {
  bool read = false;
  {
    QRVMessageCollector messages;
    if (FILE* archive = QRVOpenNamedInput(name)) {
      read = QRVReadTableOfContents(archive, toc);
      std::fclose(archive);
    }
    if (read) return true;
    error = messages.Joined("\n");
  }
  size_t start = 0;
  while (start <= error.size()) {
    size_t end = error.find('\n', start);
    if (end == std::string::npos) end = error.size();
    QRVErrLine(std::string_view(error).substr(start, end - start));
    start = end + 1;
  }
  return false;
}

static void WarnOfOverlap(const QRVTOC& toc, const char* name) {
  int32_t first = 0;
  int32_t second = 0;
  if (QRVFindOverlappingRecords(toc, first, second))
    QRVErrLine(QRVFormat("Warning: records %d and %d of %s overlap.", static_cast<int>(first),
                         static_cast<int>(second), name));
}

// The JSON document: a line that opens it, one or more lines per archive
// (the entries one a line), a line that closes it. `last` is the index of
// the last archive name among the arguments. True when every archive was
// read.
static bool ListAsJSON(const std::vector<QRVArgument>& arguments, size_t last) {
  bool allRead = true;
  QRVOutLine("{\"format\": 1, \"archives\": [");
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (!arguments[k].IsName()) continue;
    const char* arg = arguments[k].text;
    const char* separator = k == last ? "" : ",";
    const std::string head = "  {\"name\": " + QRVJSONString(arg);
    QRVTOC toc;
    std::string error;
    if (!ReadArchive(arg, toc, error)) {
      QRVOutLine(head + ", \"error\": " + QRVJSONString(error) + "}" + separator);
      allRead = false;
      continue;
    }
    WarnOfOverlap(toc, arg);
    if (toc.entryCount <= 1) {
      QRVOutLine(head + ", \"entries\": []}" + separator);
    } else {
      QRVOutLine(head + ", \"entries\": [");
      for (int index = 1; index < toc.entryCount; ++index)
        QRVOutLine("    " + QRVEntryJSON(toc.entries[index], index) +
                   (index + 1 < toc.entryCount ? "," : ""));
      QRVOutLine(std::string("  ]}") + separator);
    }
    QRVReleaseTOC(toc);
  }
  QRVOutLine("]}");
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
      WarnOfOverlap(toc, arg);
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
