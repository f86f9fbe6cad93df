// qrvdir: lists the table of contents of QRV archives.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive.h"
#include "file_status.h"
#include "output.h"
#include "signals.h"

// Status when the listing could not be written to standard output.
constexpr int kStatusOutputFailed = 1;

static void PrintUsage() {
  QRVOutLine("qrvdir -- lists the table of contents of a QRV format file.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     qrvdir [options] [filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -p   prints the filename at the start of each line");
  QRVOutLine("");
}

int main(int argc, char* argv[]) {
  TestPlatformAssumptions();
  QRVInstallSignalHandlers();
  if (argc < 2) {
    PrintUsage();
    return QRVFinishRun(-1, kStatusOutputFailed);
  }

  bool printFileName = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-p") == 0) {
      printFileName = true;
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
    QRVTOC toc;
    if (QRVReadTableOfContents(archive, toc)) {
      int32_t first = 0;
      int32_t second = 0;
      if (QRVFindOverlappingRecords(toc, first, second))
        QRVErrLine(QRVFormat("Warning: records %d and %d of %s overlap.", static_cast<int>(first),
                             static_cast<int>(second), arg));
      QRVListTableOfContents(toc, printFileName ? arg : nullptr);
      QRVReleaseTOC(toc);
      QRVOutLine("");
      QRVOutLine("");
    }
    std::fclose(archive);
  }
  return QRVFinishRun(0, kStatusOutputFailed);
}
