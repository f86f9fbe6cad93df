// qrvdir: lists the table of contents of QRV archives, as text or as one
// JSON document.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive.h"
#include "file_io.h"
#include "output.h"
#include "process.h"
#include "standard_options.h"

// Status when the listing could not be written to standard output.
constexpr int kStatusOutputFailed = 1;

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

// Collects the error lines of the calls made while it is installed.
static void CollectMessage(std::string_view line, void* context) {
  std::string& messages = *static_cast<std::string*>(context);
  if (!messages.empty()) messages += '\n';
  messages += line;
}

// Opens and reads one archive's table. On failure the message is in `error`
// and on standard error, as the text listing prints it. Only a regular file
// is opened, so that a FIFO never hangs the run.
static bool ReadArchive(const char* name, QRVTOC& toc, std::string& error) {
  QRVInputOpen opened;
  if (FILE* archive = QRVOpenInputFile(name, opened)) {
    QRVSetMessageSink(CollectMessage, &error);
    const bool read = QRVReadTableOfContents(archive, toc);
    QRVSetMessageSink(nullptr, nullptr);
    std::fclose(archive);
    if (read) return true;
  } else {
    error = QRVInputOpenMessage(name, opened);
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
static bool ListAsJSON(int argc, char* argv[], int last) {
  bool allRead = true;
  QRVOutLine("{\"format\": 1, \"archives\": [");
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-p") == 0 || std::strcmp(arg, "-j") == 0) continue;
    const char* separator = i == last ? "" : ",";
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
  QRVStartTool();
  TestPlatformAssumptions();
  if (QRVStandardOption(argc, argv, "qrvdir", PrintUsage))
    return QRVFinishRun(0, kStatusOutputFailed);
  if (argc < 2) {
    PrintUsage();
    return QRVFinishRun(-1, kStatusOutputFailed);
  }

  // -j must stand before every archive name, so that the document is never
  // mixed with text; look at the whole command line before printing.
  bool json = false;
  int lastArchive = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-j") == 0) {
      if (lastArchive != 0) {
        PrintUsage();
        return QRVFinishRun(-1, kStatusOutputFailed);
      }
      json = true;
    } else if (std::strcmp(argv[i], "-p") != 0) {
      lastArchive = i;
    }
  }
  if (json) return QRVFinishRun(ListAsJSON(argc, argv, lastArchive) ? 0 : QRV_STATUS_INPUT_FAILED,
                                   kStatusOutputFailed);

  bool printFileName = false;
  bool allRead = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-p") == 0) {
      printFileName = true;
      continue;
    }
    QRVOutLine(std::string("File: ") + arg);
    QRVInputOpen opened;
    FILE* archive = QRVOpenInputFile(arg, opened);
    if (archive == nullptr) {
      QRVErrLine(QRVInputOpenMessage(arg, opened));
      allRead = false;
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
      allRead = false;
    }
    std::fclose(archive);
  }
  return QRVFinishRun(allRead ? 0 : QRV_STATUS_INPUT_FAILED, kStatusOutputFailed);
}
