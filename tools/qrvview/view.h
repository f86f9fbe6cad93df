// qrvview's parts: escaping for the page, the hex view, AIFF to WAV, and the
// page writer itself.
#ifndef QRV_VIEW_H
#define QRV_VIEW_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sound.h"

// Bytes as HTML text or attribute value: & < > " ' become character
// references, control bytes (other than tab, line feed and carriage return)
// become U+FFFD, everything else stays.
std::string HTMLEscape(std::string_view bytes);

// Bytes as a JSON string, quotes included, that is also safe inside an HTML
// <script> element: every byte outside printable ASCII and each of " \ < > &
// ' is written as \u00XX (bytes are read as code points 0 to 255), so the
// text can neither end the element nor start markup.
std::string ScriptString(std::string_view bytes);

// Standard base64 with padding.
std::string Base64(std::string_view bytes);

// True when the bytes are non-empty, valid UTF-8 and hold no control
// characters other than tab, line feed, form feed and carriage return.
bool IsPrintableText(std::string_view bytes);

// The classic hex view of the first `limit` bytes: per 16 bytes an
// eight-digit offset, the bytes in hex and the printable ASCII ones as
// characters (others as '.'), one line each.
std::string HexView(std::string_view bytes, size_t limit);


// SHA-256 of the bytes: the 32 bytes of the digest.
std::string SHA256(std::string_view bytes);

// Above this many distinct resource bytes an archive's section carries no
// saving links (the page would grow past what a browser opens comfortably).
constexpr size_t kMaxSavedBytesPerArchive = 32u * 1024 * 1024;

// The largest page qrvview writes, in bytes. Resources are embedded until it
// is reached; the page says what it left out.
constexpr uint64_t kMaxPageBytes = 128u * 1024 * 1024;

// An archive to show and the switches that stood before it on the command
// line: the pixel budget of its pictures' previews, and whether records that
// share bytes are shown (they are refused otherwise).
struct PageArchive {
  std::string name;
  uint64_t maxPixels = 0;
  bool allowOverlap = false;
};

// The studio's WebAssembly module: its loader script and its bytes.
struct StudioModule {
  std::string script;
  std::string wasm;
};

// Finds the module beside the running program or in the installed data
// directory. False when neither holds a usable one.
bool FindStudioModule(StudioModule& module);

// What qrvview says when it writes a page without the module.
extern const char kNoStudioModuleLine[];

// Writes the whole page for the archives, in order, to `out`, at most
// `maxPageBytes` bytes. An archive that cannot be read is reported on
// standard error, gets a notice in the page and sets `inputFailed`. False
// when a write to `out` failed.
//
// With a `studio` module the page is the studio: it carries the module and
// each archive's own bytes, which the module reads and edits in the page.
// An archive whose bytes would take the page past its limit is shown for
// viewing only, as pages without the module show every archive.
bool WritePage(FILE* out, const std::vector<PageArchive>& archives, uint64_t maxPageBytes,
               bool& inputFailed, const StudioModule* studio = nullptr);

#endif
