// zgidump: prints the header values of ZGI files and, on request, their
// palette bytes, a palette table, their raw rows and a traced decoding.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive.h"
#include "file_status.h"
#include "output.h"
#include "process.h"
#include "standard_options.h"
#include "report.h"
#include "zgi.h"

namespace {

// Status when the report could not be written to standard output.
constexpr int kStatusOutputFailed = 3;

// Exit statuses that end the run at the file concerned.
constexpr int kNoPixmap = 1;
constexpr int kNoPalette = 2;

void PrintUsage() {
  QRVOutLine("zgidump -- prints header info for the specified ZGI files.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     zgidump [options] [filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -p   dump the palette bytes");
  QRVOutLine("           -t   print a table of converted palette values");
  QRVOutLine("           -i   dump the image bytes, one row per line");
  QRVOutLine("           -d   decode the image pixels and print debugging information");
  QRVOutLine("");
}

struct Sections {
  bool paletteBytes = false;
  bool paletteTable = false;
  bool rowBytes = false;
  bool decoding = false;
};

// Each label is padded with spaces to 21 characters.
void PrintHeaderLine(const char* label, long long value) {
  QRVOutLine(label + std::to_string(value));
}

void PrintHeader(const ZGIPointers& pointers) {
  PrintHeaderLine("ZGI size in bytes:   ", pointers.bufferSize);
  PrintHeaderLine("Number of images:    ", ZGIImageCount(pointers));
  PrintHeaderLine("Number of colors:    ", pointers.colorCount);
  PrintHeaderLine("Image width:         ", ZGIWidth(pointers));
  PrintHeaderLine("Image height:        ", ZGIHeight(pointers));
  PrintHeaderLine("Image offset x:      ", ZGIOffsetX(pointers));
  PrintHeaderLine("Image offset y:      ", ZGIOffsetY(pointers));
}

// Reports one file. Returns 0 to go on with the next argument, or the exit
// status that ends the run.
int ReportFile(const char* name, const Sections& sections) {
  QRVOutLine(std::string("File: ") + name);
  if (QRVIsDirectory(name)) {
    QRVErrLine(std::string("Input file ") + name + " is a directory.");
    return 0;
  }
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) {
    QRVErrLine(std::string("Could not open input file ") + name);
    return 0;
  }
  ZGIPointers pointers;
  if (!ZGIReadFile(file, pointers)) {
    std::fclose(file);
    return 0;
  }

  PrintHeader(pointers);
  if (sections.paletteBytes) {
    QRVOutLine("");
    QRVOutLine("Palette bytes:");
    PrintPaletteBytes(pointers);
  }

  int status = 0;
  RGBA_Pixmap8 pixmap;
  if (sections.paletteTable || sections.decoding) {
    if (!ZGINewPixmap(pointers, pixmap))
      status = kNoPixmap;
    else if (!ZGIConvertPalette(pointers, pixmap))
      status = kNoPalette;
  }
  if (status == 0) {
    if (sections.paletteTable) {
      QRVOutLine("");
      QRVOutLine("Palette table:");
      PrintPaletteTable(pointers, pixmap);
    }
    if (sections.rowBytes) {
      QRVOutLine("");
      QRVOutLine("Image row bytes:");
      PrintImageRowBytes(pointers);
    }
    if (sections.decoding) {
      QRVOutLine("");
      QRVOutLine("Decoding image pixels:");
      // Errors in the data are reported in the trace; the report goes on.
      ZGIConvertToPixmap(pointers, pixmap, true);
    }
    QRVOutLine("");
    QRVOutLine("");
  }

  ZGIReleasePixmap(pixmap);
  ZGIRelease(pointers);
  std::fclose(file);
  return status;
}

}  // namespace

int main(int argc, char* argv[]) {
  QRVStartTool();
  TestPlatformAssumptions();
  if (QRVStandardOption(argc, argv, "zgidump", PrintUsage)) return QRVFinishRun(0, kStatusOutputFailed);
  if (argc < 2) {
    PrintUsage();
    return QRVFinishRun(-1, kStatusOutputFailed);
  }

  Sections sections;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-p") == 0) {
      sections.paletteBytes = true;
    } else if (std::strcmp(arg, "-t") == 0) {
      sections.paletteTable = true;
    } else if (std::strcmp(arg, "-i") == 0) {
      sections.rowBytes = true;
    } else if (std::strcmp(arg, "-d") == 0) {
      sections.decoding = true;
    } else {
      const int status = ReportFile(arg, sections);
      if (status != 0) return QRVFinishRun(status, kStatusOutputFailed);
    }
  }
  return QRVFinishRun(0, kStatusOutputFailed);
}
