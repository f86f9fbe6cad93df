// qrvdir: lists the table of contents of QRV archives.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive.h"
#include "output.h"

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
  if (argc < 2) {
    PrintUsage();
    QRVFinishOutput();
    return -1;
  }

  bool printFileName = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-p") == 0) {
      printFileName = true;
      continue;
    }
    QRVOutLine(std::string("File: ") + arg);
    FILE* archive = std::fopen(arg, "rb");
    if (archive == nullptr) {
      QRVErrLine(std::string("Could not open input file ") + arg);
      continue;
    }
    QRVTOC toc;
    if (QRVReadTableOfContents(archive, toc)) {
      QRVListTableOfContents(toc, printFileName ? arg : nullptr);
      QRVReleaseTOC(toc);
      QRVOutLine("");
      QRVOutLine("");
    }
    std::fclose(archive);
  }
  QRVFinishOutput();
  return 0;
}
