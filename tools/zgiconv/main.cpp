// zgiconv: converts ZGI image files to PAM or PNG images.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "directories.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"
#include "textutil.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"
#include "zgi.h"

namespace {

// Exit statuses besides 0 and the usage status; an input that could not be
// handled gives QRV_STATUS_INPUT_FAILED unless another failure came first.
using namespace zgiconv_status;

void PrintUsage() {
  QRVOutLine("zgiconv -- converts ZGI files to PAM (Portable Arbitrary Map) or PNG files.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     zgiconv [options] [input-filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -o file   write output to file instead of standard out");
  QRVOutLine("           -d dir    write each image to dir/name.pam (or .png),");
  QRVOutLine("                     name being the input's without its extension;");
  QRVOutLine("                     dir is made when missing");
  QRVOutLine("           -!        let -d replace existing files");
  QRVOutLine("           -v        print verbose ZGI decoding messages");
  QRVOutLine("           -png      write PNG (one image an output; also for an");
  QRVOutLine("                     -o name ending in .png)");
  QRVOutLine("           -pam      write PAM (the default)");
  QRVOutLine("           -maxpixels n");
  QRVOutLine("                     refuse pictures of more than n pixels");
  QRVOutLine("                     (default 33554432)");
  QRVOutLine("");
}

// Where the images go: standard output, or the file of the last -o, which
// is written beside its name and moved onto it when closed, so that a failed
// write never leaves a partial image file or destroys the file that was there.
struct Output {
  QRVSafeOutput file;
  bool isFile = false;
  bool failed = false;     // a write to the current output failed
  bool pngName = false;    // the -o name ends in .png (any case)
  int images = 0;          // images written to the current output
  bool holdsPNG = false;   // one of them is a PNG image

  FILE* stream() const { return isFile ? file.stream : QRVOutStream(); }
  std::string shownName() const { return isFile ? file.path : "standard output"; }
};

constexpr char kPNGExtension[] = ".png";

bool HasPNGExtension(const char* name) {
  const size_t length = std::strlen(name);
  const size_t extension = sizeof kPNGExtension - 1;
  return length >= extension && strtolower(name + length - extension) == kPNGExtension;
}

// Closes an -o file; false (with a message) when it could not be completed.
// A file that received no image is not written: the file that was there, if
// any, stays as it was.
bool CloseOutputFile(Output& output) {
  if (!output.isFile) return true;
  output.isFile = false;
  const bool failed = output.failed;
  output.failed = false;
  if (!failed && output.images == 0) {
    QRVSafeDiscard(output.file);
    return true;
  }
  // After a failed image the file is left as it was, even when nothing
  // reached the stream (a PNG that could not be made).
  if (failed) QRVSafeDiscard(output.file);
  else if (QRVSafeCommit(output.file, true) == QRVSafeCommitResult::kCommitted) return true;
  QRVErrLine("Error writing output file " + output.file.path);
  return false;
}

bool OpenOutputFile(const std::string& name, Output& output,
                    QRVNamePolicy policy = QRVNamePolicy::kUserName) {
  if (!QRVSafeOpen(name, output.file, policy)) return false;
  output.isFile = true;
  output.failed = false;
  output.pngName = HasPNGExtension(name.c_str());
  output.images = 0;
  output.holdsPNG = false;
  return true;
}

// Decodes the image band by band straight into a PAM image on `out`, so
// that memory does not grow with the image. The decoding's messages come
// before the image, as when the whole image was decoded first: where that
// order can be seen (standard output and error in one file or terminal),
// a first pass prints them and a second, quiet one writes the pixels.
// `decoded` tells whether decoding went without a fault.
bool WritePAM(FILE* out, const ZGIPointers& resource, RGBA_Pixmap8& pixmap, const char* name,
              bool verbose, bool toStandardOutput, bool& decoded) {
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
  decoded = ZGIDecodeInBands(resource, pixmap, verbose, twoPasses, write, sinkFailed);
  if (!headerWritten || sinkFailed) {
    QRVErrLine(std::string("Error writing PAM file for ") + name);
    return false;
  }
  return true;
}

// A PNG file holds one image: nothing goes after one, nor one after
// anything. True, with a line naming the input, when `name` is refused.
bool RefuseImage(const Output& output, const char* name, bool png) {
  if (!output.holdsPNG && !(png && output.images > 0)) return false;
  QRVErrLine(std::string("Not writing ") + name + ": " + output.shownName() +
             " already holds an image, and a PNG output holds only one.");
  return true;
}

// What came of one input file.
enum class FileResult {
  kConverted,
  kInputFailed,  // not read, not converted, or its decoding reported a fault
  kWriteFailed,  // its image could not be written
};

// Converts one input file to the current output, as PNG when `png`, if it
// is within `maxPixels`.
FileResult ConvertFile(const char* name, Output& output, bool verbose, bool png,
                       uint64_t maxPixels) {
  // Writing over an input would destroy it (zgiconv -o *.zgi): the -o file
  // is then left as it was.
  if (output.isFile && QRVSameFile(name, output.file.path)) {
    QRVErrLine("Output file " + output.file.path + " is the input file " + name);
    return FileResult::kWriteFailed;
  }
  // Only a regular file is read: a FIFO named like a picture cannot hang
  // the run.
  QRVInputOpen opened;
  FILE* input = QRVOpenInputFile(name, opened);
  if (input == nullptr) {
    QRVErrLine(QRVInputOpenMessage(name, opened));
    return FileResult::kInputFailed;
  }
  ZGIPointers resource;
  bool written = true;
  bool handled = false;
  if (ZGIReadFile(input, resource)) {
    if (ZGIImageCount(resource) == 1) {
      RGBA_Pixmap8 pixmap;
      // A PAM image is written band by band and needs no pixel buffer; the
      // budget holds all the same, as the PAM file grows with the picture.
      if (png ? ZGINewPixmap(resource, pixmap, name, maxPixels)
              : ZGINewPalette(resource, pixmap, name, maxPixels)) {
        // The image is written even when decoding stopped at a fault.
        FILE* out = output.stream();
        if (png) {
          // The palette of a PNG comes from the whole image: decoded first.
          handled = ZGIConvertToPixmap(resource, pixmap, verbose);
          // The file's bytes are done with once decoded, and the pixels
          // serve as the encoder's work space: two pictures' worth of
          // memory saved on large ones.
          ZGIRelease(resource);
          written = ZGIWritePixmapToPNGFileReleasing(out, pixmap, name);
        } else {
          written = WritePAM(out, resource, pixmap, name, verbose, !output.isFile, handled);
        }
        // Flushed per image, so that a failure is told against its file.
        if (written && std::fflush(out) != 0) {
          QRVErrLine(std::string("Error writing ") + (png ? "PNG" : "PAM") + " file for " + name);
          written = false;
        }
        if (written) {
          ++output.images;
          if (png) output.holdsPNG = true;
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
  if (!written) return FileResult::kWriteFailed;
  return handled ? FileResult::kConverted : FileResult::kInputFailed;
}

// Where -d sends the images: each input to a file of its own in `directory`.
struct DirectoryOutput {
  bool active = false;
  bool made = false;  // the directory was made (or was there) for this -d
  std::string directory;
  bool overwrite = false;  // -!: an existing file is replaced
};

// Converts one input file into its own file under -d. The name is made up
// here: a link there is never followed, and counts as an existing file. A
// file that received no image is not written.
FileResult ConvertIntoDirectory(const char* name, const DirectoryOutput& target, bool verbose,
                                bool png, uint64_t maxPixels) {
  const std::string path =
      QRVOutputPathFor(name, target.directory, png ? kPNGExtension : ".pam");
  if (!target.overwrite && QRVNameTaken(path, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Output file " + path + " already exists!");
    return FileResult::kWriteFailed;
  }
  Output output;
  if (!OpenOutputFile(path, output, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Could not open output file " + path);
    return FileResult::kWriteFailed;
  }
  const FileResult result = ConvertFile(name, output, verbose, png, maxPixels);
  if (output.images == 0) {
    QRVSafeDiscard(output.file);
    return result;
  }
  if (!QRVSafeCommitReporting(output.file, target.overwrite, path)) return FileResult::kWriteFailed;
  return result;
}

// Closes the current -o file before the run ends at a bad option value, so
// that the files converted before it stay written.
int OptionValueError(const std::string& message, Output& output) {
  CloseOutputFile(output);
  QRVErrLine(message);
  QRVFinishOutput();
  return kOptionValue;
}

// Every option applies to the files after it.
constexpr QRVOptionSpec kOptions[] = {
    {"-o", 1, true},   {"-d", 1, true},         {"-!", 0, true},    {"-v", 0, true},
    {"-png", 0, true}, {"-pam", 0, true}, {"-maxpixels", 1, true},
};
constexpr QRVToolSpec kTool = {"zgiconv", PrintUsage, kOptions, std::size(kOptions), "file", 0};

// True, with its line said, when a picture would go to standard output
// while that is a terminal, where its bytes would only garble the screen.
bool RefuseTerminal(const std::vector<QRVArgument>& arguments) {
  if (!QRVIsTerminal(QRVOutStream())) return false;
  bool toFile = false;
  for (const QRVArgument& argument : arguments) {
    if (argument.Is("-o") || argument.Is("-d")) toFile = true;
    if (argument.IsName() && !toFile) {
      QRVErrLine("Not writing pictures to a terminal: use -o FILE, or redirect standard output.");
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status))
    return QRVFinishRun(status, kWriteFailed);
  if (RefuseTerminal(arguments)) return QRVFinishRun(kCannotOpenOutput, kWriteFailed);

  Output output;
  DirectoryOutput directory;  // -d, while no -o came after it
  bool verbose = false;
  bool pngSwitch = false;  // -png given (and no -pam after it)
  uint64_t maxPixels = ZGI_DEFAULT_MAX_PIXELS;
  QRVRunOutcome outcome;  // failed: an image could not be written
  bool stdoutFailed = false;
  for (const QRVArgument& argument : arguments) {
    const char* arg = argument.text;
    if (argument.Is("-v")) {
      verbose = true;
    } else if (argument.Is("-png")) {
      pngSwitch = true;
    } else if (argument.Is("-pam")) {
      pngSwitch = false;
    } else if (argument.Is("-maxpixels")) {
      if (!argument.Complete()) return OptionValueError(QRVMaxPixelsError(nullptr), output);
      if (!QRVParseMaxPixels(argument.Value(0), maxPixels))
        return OptionValueError(QRVMaxPixelsError(argument.Value(0)), output);
    } else if (argument.Is("-!")) {
      directory.overwrite = true;
    } else if (argument.Is("-d")) {
      // -d ends the -o before it.
      if (!CloseOutputFile(output)) outcome.Failed(kWriteFailed);
      if (!argument.Complete()) return OptionValueError("No directory specified for -d option.", output);
      directory.active = true;
      directory.made = false;
      directory.directory = argument.Value(0);
    } else if (argument.Is("-o")) {
      if (!CloseOutputFile(output)) outcome.Failed(kWriteFailed);
      directory.active = false;
      if (!argument.Complete()) {
        QRVErrLine("No output file specified for -o option.");
        QRVFinishOutput();
        return kOptionValue;
      }
      const char* name = argument.Value(0);
      if (!OpenOutputFile(name, output)) {
        QRVErrLine(std::string("Could not open output file ") + name);
        QRVFinishOutput();
        return kCannotOpenOutput;
      }
    } else if (directory.active) {
      // The directory is made for the first file after -d: one that cannot
      // be made ends the run, as an -o file that cannot be opened does.
      if (!directory.made && !QRVMakeOutputDirectory(directory.directory)) {
        QRVFinishOutput();
        return kCannotOpenOutput;
      }
      directory.made = true;
      const FileResult result = ConvertIntoDirectory(arg, directory, verbose, pngSwitch, maxPixels);
      if (result == FileResult::kInputFailed) outcome.InputFailed();
      else if (result == FileResult::kWriteFailed) outcome.Failed(kWriteFailed);
    } else {
      const bool png = pngSwitch || (output.isFile && output.pngName);
      // A refused image leaves the output's first image standing.
      if (RefuseImage(output, arg, png)) {
        outcome.Failed(kWriteFailed);
      } else {
        const FileResult result = ConvertFile(arg, output, verbose, png, maxPixels);
        if (result == FileResult::kInputFailed) {
          outcome.InputFailed();
        } else if (result == FileResult::kWriteFailed) {
          outcome.Failed(kWriteFailed);
          if (output.isFile) output.failed = true;
          else stdoutFailed = true;
        }
      }
    }
  }

  if (!CloseOutputFile(output)) outcome.Failed(kWriteFailed);
  if (!QRVFinishOutput()) {
    if (!stdoutFailed) QRVErrLine("Error writing standard output.");
    outcome.Failed(kWriteFailed);
  }
  QRVFinishOutput();
  return outcome.Status();
}
