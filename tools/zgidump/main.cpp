// zgidump: prints the header values of ZGI files and, on request, their
// palette bytes, a palette table, their raw rows and a traced decoding.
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
#include "report.h"
#include "zgi.h"

namespace {

// kNoPixmap and kNoPalette end the run at the file concerned.
using namespace zgidump_status;

// What came of one file: the run goes on after kInputFailed (status 10 at
// its end) and ends at kNoPixmap or kNoPalette.
constexpr int kReported = 0;
constexpr int kInputFailed = QRV_STATUS_INPUT_FAILED;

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

// Reports one file: kReported, kInputFailed when it could not be read or
// its decoding reported a fault, or the exit status that ends the run.
int ReportFile(const char* name, const Sections& sections) {
  QRVOutLine(std::string("File: ") + name);
  // Only a regular file is read: a FIFO named like a picture cannot hang
  // the run.
  QRVInputOpen opened;
  FILE* file = QRVOpenInputFile(name, opened);
  if (file == nullptr) {
    QRVErrLine(QRVInputOpenMessage(name, opened));
    return kInputFailed;
  }
  ZGIPointers pointers;
  if (!ZGIReadFile(file, pointers)) {
    std::fclose(file);
    return kInputFailed;
  }

  PrintHeader(pointers);
  if (sections.paletteBytes) {
    QRVOutLine("");
    QRVOutLine("Palette bytes:");
    PrintPaletteBytes(pointers);
  }

  int status = kReported;
  // The table needs the palette alone, and the trace is decoded in bands of
  // rows: neither grows with the picture, so no picture is past a budget.
  RGBA_Pixmap8 pixmap;
  if (sections.paletteTable || sections.decoding) {
    if (!ZGINewPalette(pointers, pixmap, name, ZGI_NO_PIXEL_LIMIT))
      status = kNoPixmap;
    else if (!ZGIConvertPalette(pointers, pixmap))
      status = kNoPalette;
  }
  if (status == kReported) {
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
      const ZGIBandSink discard = [](const uint8_t*, size_t) { return true; };
      bool sinkFailed = false;
      if (!ZGIDecodeInBands(pointers, pixmap, true, false, discard, sinkFailed)) status = kInputFailed;
    }
    QRVOutLine("");
    QRVOutLine("");
  }

  ZGIReleasePixmap(pixmap);
  ZGIRelease(pointers);
  std::fclose(file);
  return status;
}

// Every switch applies to the files after it.
constexpr QRVOptionSpec kOptions[] = {
    {"-p", 0, true}, {"-t", 0, true}, {"-i", 0, true}, {"-d", 0, true}, {"-maxpixels", 1, true},
};
constexpr QRVToolSpec kTool = {"zgidump", PrintUsage, kOptions, std::size(kOptions), "file", 0};

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status))
    return QRVFinishRun(status, kOutputFailed);

  Sections sections;
  QRVRunOutcome outcome;
  for (const QRVArgument& argument : arguments) {
    if (argument.Is("-p")) {
      sections.paletteBytes = true;
    } else if (argument.Is("-t")) {
      sections.paletteTable = true;
    } else if (argument.Is("-i")) {
      sections.rowBytes = true;
    } else if (argument.Is("-d")) {
      sections.decoding = true;
    } else if (argument.Is("-maxpixels")) {
      // Taken as the other picture tools take it, so that one command line
      // serves them all; no section needs a whole picture, so it changes
      // nothing here.
      uint64_t maxPixels = 0;
      if (!argument.Complete() || !QRVParseMaxPixels(argument.Value(0), maxPixels)) {
        if (argument.Complete()) QRVErrLine(QRVMaxPixelsError(argument.Value(0)));
        PrintUsage();
        return QRVFinishRun(QRV_STATUS_USAGE, kOutputFailed);
      }
    } else {
      const int fileStatus = ReportFile(argument.text, sections);
      if (fileStatus == kInputFailed) outcome.InputFailed();
      else if (fileStatus != kReported) return QRVFinishRun(fileStatus, kOutputFailed);
    }
  }
  // A report that could not be written takes precedence over a bad input.
  return QRVFinishRun(outcome.Status(), kOutputFailed);
}
