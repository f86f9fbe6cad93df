// zgienc: encodes PAM, PPM and PNG images as ZGI files.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive.h"
#include "file_io.h"
#include "file_status.h"
#include "output.h"
#include "safe_output.h"
#include "command_line.h"
#include "exit_statuses.h"
#include "option_values.h"
#include "zgi.h"

namespace {

struct Settings {
  std::string directory;  // empty: the current directory
  bool overwrite = false;
  bool verbose = false;
  uint64_t maxPixels = ZGI_DEFAULT_MAX_PIXELS;  // the pixel budget
  bool hasReference = false;  // -p: the pictures replace this one
  ZGIEncodeReference reference;
};

void PrintUsage() {
  QRVOutLine("zgienc -- converts PAM, PPM and PNG images to ZGI files.");
  QRVOutLine(std::string("QRV Utilities ") + QRV_UTIL_VERSION);
  QRVOutLine("");
  QRVOutLine("Usage:     zgienc [options] [filenames]");
  QRVOutLine("");
  QRVOutLine("Options:   -d path    output directory");
  QRVOutLine("           -!         overwrite existing files");
  QRVOutLine("           -v         verbose output");
  QRVOutLine("           -p file    keep the palette and offset of ZGI file");
  QRVOutLine("                      (the picture the images replace)");
  QRVOutLine("           -maxpixels n");
  QRVOutLine("                      refuse pictures of more than n pixels");
  QRVOutLine("                      (default 33554432)");
  QRVOutLine("");
}

// Writes the ZGI bytes under `path` through a temporary file, so that a
// failure leaves nothing behind and keeps the file that was there.
bool WriteOutput(const std::string& path, const std::string& zgi, bool overwrite) {
  QRVSafeOutput out;
  if (!QRVSafeOpen(path, out, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Could not open output file " + path);
    return false;
  }
  if (std::fwrite(zgi.data(), 1, zgi.size(), out.stream) != zgi.size()) {
    QRVSafeDiscard(out);
    QRVErrLine("Error writing output file " + path);
    return false;
  }
  return QRVSafeCommitReporting(out, overwrite, path);
}

// Encodes one input file; false when nothing was written for it.
bool EncodeFile(const Settings& settings, const char* input) {
  // name.pam (or any other last extension) becomes name.zgi.
  const std::string output = QRVOutputPathFor(input, settings.directory, ".zgi");
  // The output name is made up from the input's: a link there is never
  // followed, and counts as an existing file.
  if (!settings.overwrite && QRVNameTaken(output, QRVNamePolicy::kMadeName)) {
    QRVErrLine("Output file " + output + " already exists!");
    return false;
  }
  // Only a regular file is read: a FIFO named like a picture cannot hang
  // the run.
  QRVInputOpen opened;
  FILE* file = QRVOpenInputFile(input, opened);
  if (file == nullptr) {
    QRVErrLine(QRVInputOpenMessage(input, opened));
    return false;
  }
  if (QRVSameFile(input, output)) {
    std::fclose(file);
    QRVErrLine("Output file " + output + " is the input file " + input);
    return false;
  }
  RGBA_Pixmap8 image;
  const bool read = ZGIReadPixmapFromImageFile(file, input, image, settings.maxPixels);
  std::fclose(file);
  if (!read) return false;

  std::string zgi;
  ZGIEncodeStats stats;
  const bool encoded =
      ZGIEncodePixmap(image, settings.hasReference ? &settings.reference : nullptr, zgi, stats);
  if (encoded && settings.hasReference)
    ZGIWarnAboutReference(input, image, settings.reference, stats);
  const int width = image.width;
  const int height = image.height;
  ZGIReleasePixmap(image);
  if (!encoded) {
    QRVErrLine(std::string("Could not encode ") + input);
    return false;
  }
  if (stats.reduced)
    QRVErrLine(QRVFormat("Warning: %s has %u colors; reduced to %u without dithering.", input,
                         static_cast<unsigned>(stats.colorCount),
                         static_cast<unsigned>(stats.paletteCount)));
  if (!WriteOutput(output, zgi, settings.overwrite)) return false;
  if (settings.verbose)
    QRVOutLine(QRVFormat("Wrote %s: %d x %d pixels, %u colors, %zu bytes", output.c_str(), width,
                         height, static_cast<unsigned>(stats.paletteCount), zgi.size()));
  return true;
}

using zgienc_status::kFailed;

int Finish(int status) { return QRVFinishRun(status, kFailed); }

// Reads the ZGI picture of -p; false, with a line naming it, when it cannot
// serve as the reference.
bool ReadReference(const char* name, Settings& settings) {
  FILE* file = QRVOpenNamedInput(name);
  if (file == nullptr) return false;
  ZGIPointers zgi;
  const bool read = ZGIReadFile(file, zgi);
  std::fclose(file);
  if (!read) {
    QRVErrLine(std::string("Could not read the reference picture ") + name);
    return false;
  }
  const bool taken = ZGIReadEncodeReference(zgi, name, settings.maxPixels, settings.reference);
  ZGIRelease(zgi);
  settings.hasReference = taken;
  return taken;
}

// Every option applies to the files after it.
constexpr QRVOptionSpec kOptions[] = {
    {"-d", 1, true}, {"-!", 0, true},         {"-v", 0, true},
    {"-p", 1, true}, {"-maxpixels", 1, true},
};
constexpr QRVToolSpec kTool = {"zgienc", PrintUsage, kOptions, std::size(kOptions), "file", 0};

}  // namespace

int main(int argc, char* argv[]) {
  std::vector<QRVArgument> arguments;
  int status = 0;
  if (!QRVBeginTool(argc, argv, kTool, arguments, status)) return Finish(status);

  Settings settings;
  bool failed = false;
  for (const QRVArgument& argument : arguments) {
    if (!argument.Complete()) {
      PrintUsage();
      return Finish(QRV_STATUS_USAGE);
    }
    if (argument.Is("-d")) {
      settings.directory = argument.Value(0);
    } else if (argument.Is("-maxpixels")) {
      if (!QRVParseMaxPixels(argument.Value(0), settings.maxPixels)) {
        QRVErrLine(QRVMaxPixelsError(argument.Value(0)));
        PrintUsage();
        return Finish(QRV_STATUS_USAGE);
      }
    } else if (argument.Is("-p")) {
      // Pictures encoded without the palette asked for would break the
      // game's use of its indexes: the run ends here.
      if (!ReadReference(argument.Value(0), settings)) return Finish(kFailed);
    } else if (argument.Is("-!")) {
      settings.overwrite = true;
    } else if (argument.Is("-v")) {
      settings.verbose = true;
    } else if (!EncodeFile(settings, argument.text)) {
      failed = true;
    }
  }
  return Finish(failed ? kFailed : 0);
}
