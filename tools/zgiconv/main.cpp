// zgiconv: converts ZGI image files to PAM images.
#include <cstdio>
#include <cstring>
#include <string>

#include "archive.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"
#include "signals.h"
#include "standard_options.h"
#include "zgi.h"

namespace {

// Exit statuses besides 0 and the usage status.
constexpr int kStatusNoOutputName = 1;
constexpr int kStatusCannotOpenOutput = 2;
constexpr int kStatusWriteFailed = 3;

void PrintUsage() {
  QRVOutLine("zgiconv -- converts ZGI files to PAM (Portable Arbitrary Map) files.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     zgiconv [options] [input-filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -o file   write output to file instead of standard out");
  QRVOutLine("           -v        print verbose ZGI decoding messages");
  QRVOutLine("");
}

// Where the images go: standard output, or the file of the last -o, which
// is written beside its name and moved onto it when closed, so that a failed
// write never leaves a partial image file or destroys the file that was there.
struct Output {
  QRVSafeOutput file;
  bool isFile = false;
  bool failed = false;  // a write to the current output failed

  FILE* stream() const { return isFile ? file.stream : QRVOutStream(); }
};

// Closes an -o file; false (with a message) when it could not be completed.
bool CloseOutputFile(Output& output) {
  if (!output.isFile) return true;
  output.isFile = false;
  const bool failed = output.failed;
  output.failed = false;
  if (failed) {
    QRVSafeDiscard(output.file);  // an incomplete file never takes the name
  } else if (QRVSafeCommit(output.file, true) == QRVSafeCommitResult::kCommitted) {
    return true;
  }
  QRVErrLine("Error writing output file " + output.file.path);
  return false;
}

bool OpenOutputFile(const char* name, Output& output) {
  if (!QRVSafeOpen(name, output.file)) return false;
  output.isFile = true;
  output.failed = false;
  return true;
}

// Decodes the image band by band straight into a PAM image on `out`, so
// that memory does not grow with the image. The decoding's messages come
// before the image, as when the whole image was decoded first: where that
// order can be seen (standard output and error in one file or terminal),
// a first pass prints them and a second, quiet one writes the pixels.
bool WritePAM(FILE* out, const ZGIPointers& resource, RGBA_Pixmap8& pixmap, const char* name,
              bool verbose, bool toStandardOutput) {
  const bool twoPasses =
      toStandardOutput && QRVStreamsShareAFile(QRVOutStream(), QRVErrStream());
  bool sinkFailed = false;
  if (twoPasses) {
    const ZGIBandSink discard = [](const uint8_t*, size_t) { return true; };
    ZGIDecodeInBands(resource, pixmap, verbose, false, discard, sinkFailed);
  }
  const std::string header = ZGIPAMHeader(pixmap.width, pixmap.height, name);
  const bool headerWritten = QRVWriteBytes(out, header.data(), header.size()) == header.size();
  const size_t rowBytes = static_cast<size_t>(pixmap.width) * ZGI_RGBA_SIZE;
  const ZGIBandSink write = [out, rowBytes](const uint8_t* pixels, size_t rows) {
    const size_t bytes = rows * rowBytes;
    return QRVWriteBytes(out, pixels, bytes) == bytes;
  };
  ZGIDecodeInBands(resource, pixmap, verbose, twoPasses, write, sinkFailed);
  if (!headerWritten || sinkFailed) {
    QRVErrLine(std::string("Error writing PAM file for ") + name);
    return false;
  }
  return true;
}

// Converts one input file to the current output. False when its image could
// not be written.
bool ConvertFile(const char* name, Output& output, bool verbose) {
  if (QRVIsDirectory(name)) {
    QRVErrLine(std::string("Input file ") + name + " is a directory.");
    return true;
  }
  // Writing over an input would destroy it (zgiconv -o *.zgi): the -o file
  // is then left as it was.
  if (output.isFile && QRVSameFile(name, output.file.path)) {
    QRVErrLine("Output file " + output.file.path + " is the input file " + name);
    return false;
  }
  FILE* input = std::fopen(name, "rb");
  if (input == nullptr) {
    QRVErrLine(std::string("Could not open input file ") + name);
    return true;
  }
  ZGIPointers resource;
  bool written = true;
  if (ZGIReadFile(input, resource)) {
    if (ZGIImageCount(resource) == 1) {
      RGBA_Pixmap8 pixmap;
      if (ZGINewPalette(resource, pixmap)) {
        // The image is written even when decoding stopped at a fault.
        FILE* out = output.stream();
        written = WritePAM(out, resource, pixmap, name, verbose, !output.isFile);
        // Flushed per image, so that a failure is told against its file.
        if (written && std::fflush(out) != 0) {
          QRVErrLine(std::string("Error writing PAM file for ") + name);
          written = false;
        }
        ZGIReleasePixmap(pixmap);
      }
    } else {
      QRVErrLine(std::string("Skipping file ") + name);
      QRVErrLine("zgiconv only supports single-image ZGIs at this time.");
    }
    ZGIRelease(resource);
  }
  std::fclose(input);
  return written;
}

}  // namespace

int main(int argc, char* argv[]) {
  TestPlatformAssumptions();
  QRVInstallSignalHandlers();
  if (QRVStandardOption(argc, argv, "zgiconv", PrintUsage)) return QRVFinishRun(0, kStatusWriteFailed);
  if (argc < 2) {
    PrintUsage();
    QRVFinishOutput();
    return -1;
  }

  Output output;
  bool verbose = false;
  bool writeFailed = false;
  bool stdoutFailed = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-v") == 0) {
      verbose = true;
    } else if (std::strcmp(arg, "-o") == 0) {
      if (!CloseOutputFile(output)) writeFailed = true;
      if (i + 1 >= argc) {
        QRVErrLine("No output file specified for -o option.");
        QRVFinishOutput();
        return kStatusNoOutputName;
      }
      const char* name = argv[++i];
      if (!OpenOutputFile(name, output)) {
        QRVErrLine(std::string("Could not open output file ") + name);
        QRVFinishOutput();
        return kStatusCannotOpenOutput;
      }
    } else if (!ConvertFile(arg, output, verbose)) {
      writeFailed = true;
      if (output.isFile) output.failed = true;
      else stdoutFailed = true;
    }
  }

  if (!CloseOutputFile(output)) writeFailed = true;
  if (!QRVFinishOutput()) {
    if (!stdoutFailed) QRVErrLine("Error writing standard output.");
    writeFailed = true;
  }
  QRVFinishOutput();
  return writeFailed ? kStatusWriteFailed : 0;
}
