// The studio's WebAssembly module as qrvview finds it: qrv-studio.js (the
// loader) and qrv-studio.wasm, beside the program (a build directory, the
// Windows zip) or in the installed data directory. QRV_STUDIO_DIR, when
// set, names the only directory looked in (empty: none), for builds whose
// module is elsewhere and for tests that must not depend on what is
// installed.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "executable.h"
#include "file_io.h"
#include "view.h"

namespace {

// The loader and the module are the suite's own files, but they are still
// checked before they go into a page: a loader that could end its script
// element is not used, and sizes are bounded.
constexpr uint64_t kMaxLoaderBytes = 4u * 1024 * 1024;
constexpr uint64_t kMaxModuleBytes = 32u * 1024 * 1024;
constexpr char kWasmMagic[] = {'\0', 'a', 's', 'm'};

bool ReadWhole(const std::string& name, uint64_t limit, std::string& bytes) {
  QRVInputOpen opened;
  uint64_t size = 0;
  FILE* file = QRVOpenInputFile(name, opened, &size);
  if (file == nullptr) return false;
  bool ok = size <= limit;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = size == 0 || std::fread(&bytes[0], 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  return ok;
}

// True when the text could end or confuse the script element that holds it.
bool BreaksScriptElement(const std::string& text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("</script") != std::string::npos || lower.find("<!--") != std::string::npos ||
         lower.find("<script") != std::string::npos;
}

bool LoadFrom(const std::string& directory, StudioModule& module) {
  StudioModule found;
  if (directory.empty() || !ReadWhole(directory + "/qrv-studio.js", kMaxLoaderBytes, found.script) ||
      !ReadWhole(directory + "/qrv-studio.wasm", kMaxModuleBytes, found.wasm))
    return false;
  if (found.wasm.compare(0, sizeof kWasmMagic, kWasmMagic, sizeof kWasmMagic) != 0 ||
      found.script.find('\0') != std::string::npos || BreaksScriptElement(found.script))
    return false;
  module = std::move(found);
  return true;
}

}  // namespace

const char kNoStudioModuleLine[] =
    "No studio module (qrv-studio.wasm) beside qrvview or in its data directory: "
    "the page shows the archives but cannot change them.";

bool FindStudioModule(StudioModule& module) {
  if (const char* chosen = std::getenv("QRV_STUDIO_DIR")) return LoadFrom(chosen, module);
  const std::string programs = QRVExecutableDirectory();
  return LoadFrom(programs, module) ||
         (!programs.empty() && LoadFrom(programs + "/" + QRV_STUDIO_RELATIVE_DATA_DIR, module)) ||
         LoadFrom(QRV_STUDIO_DATA_DIR, module);
}
