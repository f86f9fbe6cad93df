// The page: a head with the content policy and the style sheet, one section
// per archive (its name, counts and an empty table, then its entries as a
// JSON data block), and the script that draws the tables. The page is
// written as it is made, one resource in memory at a time.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive.h"
#include "assets.h"
#include "file_status.h"
#include "memory_stream.h"
#include "output.h"
#include "view.h"
#include "zgi.h"

namespace {

// The first bytes shown in a hex view.
constexpr size_t kHexViewBytes = 256;
// Text previews stop here; the saving link has the whole resource.
constexpr size_t kMaxTextPreview = 256 * 1024;
// Palette swatches shown at most.
constexpr uint32_t kMaxSwatches = 1024;

constexpr char kContentPolicy[] =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "img-src data:; media-src data:";

class PageWriter {
 public:
  explicit PageWriter(FILE* out) : out_(out) {}
  void Put(std::string_view text) {
    if (ok_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size())
      ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  FILE* out_;
  bool ok_ = true;
};

// Collects the library's error lines while installed, for the page.
void CollectMessage(std::string_view line, void* context) {
  std::string& messages = *static_cast<std::string*>(context);
  if (!messages.empty()) messages += ' ';
  messages += line;
}

class MessageCollector {
 public:
  MessageCollector() { QRVSetMessageSink(CollectMessage, &text); }
  ~MessageCollector() { QRVSetMessageSink(nullptr, nullptr); }
  std::string text;
};

std::string Quoted(const std::string& key, const std::string& value) {
  return ",\"" + key + "\":" + ScriptString(value);
}
std::string Number(const std::string& key, long long value) {
  return ",\"" + key + "\":" + std::to_string(value);
}

// The fields of a ZGI preview: header values, palette swatches and the PNG.
// False (with the reason in `note`) when the image does not decode.
bool ZGIPreview(std::string_view data, const std::string& name, std::string& fields,
                std::string& note) {
  MessageCollector messages;
  if (data.empty()) {
    note = "Empty image resource.";
    return false;
  }
  FILE* stream = QRVOpenMemoryStream(data.data(), data.size());
  if (stream == nullptr) {
    note = "Not enough memory to read the image.";
    return false;
  }
  ZGIPointers resource;
  const bool read = ZGIReadFile(stream, resource);
  std::fclose(stream);
  if (!read) {
    note = "The image does not decode: " + messages.text;
    return false;
  }
  const std::vector<std::pair<std::string, std::string>> header = {
      {"Signature", QRVFormat("$%08X", static_cast<unsigned>(ZGISignature(resource)))},
      {"Images", std::to_string(ZGIImageCount(resource))},
      {"Image offset", std::to_string(ZGIImageOffset(resource))},
      {"Colours", std::to_string(resource.colorCount)},
      {"Width", std::to_string(ZGIWidth(resource))},
      {"Height", std::to_string(ZGIHeight(resource))},
      {"Offset X", std::to_string(ZGIOffsetX(resource))},
      {"Offset Y (rows)", std::to_string(ZGIOffsetY(resource))}};
  fields += ",\"hdr\":[";
  for (size_t i = 0; i < header.size(); ++i)
    fields += std::string(i ? "," : "") + "[" + ScriptString(header[i].first) + "," +
              ScriptString(header[i].second) + "]";
  fields += "]";

  bool made = false;
  if (ZGIImageCount(resource) != 1) {
    note = QRVFormat("The resource holds %d images; only single images are previewed.",
                     ZGIImageCount(resource));
  } else {
    RGBA_Pixmap8 pixmap;
    std::string png;
    if (ZGINewPixmap(resource, pixmap) && ZGIConvertToPixmap(resource, pixmap, false) &&
        ZGIEncodePNG(pixmap, name.c_str(), png)) {
      fields += ",\"pal\":[";
      const uint32_t swatches = pixmap.paletteCount < kMaxSwatches ? pixmap.paletteCount : kMaxSwatches;
      for (uint32_t i = 0; i < swatches; ++i) {
        const uint8_t* c = pixmap.palette + i * ZGI_RGBA_SIZE;
        fields += QRVFormat("%s\"#%02x%02x%02x%02x\"", i ? "," : "", c[0], c[1], c[2], c[3]);
      }
      fields += "]" + Number("w", pixmap.width) + Number("h", pixmap.height) + ",\"png\":\"" +
                Base64(png) + "\"";
      made = true;
    } else {
      note = "The image does not decode: " + messages.text;
    }
    ZGIReleasePixmap(pixmap);
  }
  ZGIRelease(resource);
  return made;
}

// One entry of the data block.
std::string EntryData(FILE* archive, const QRVTOC& toc, int index, const std::string& basename,
                      bool withBytes) {
  const QRVTOC_Entry& entry = toc.entries[index];
  const std::string type = QRVTypeText(entry.type);
  const std::string name = MakePathnameForResourceFile(entry, index, basename, "");
  std::string json = "{\"i\":" + std::to_string(index) + Quoted("t", type) +
                     Quoted("id", QRVFormat("$%08X", static_cast<unsigned>(entry.id))) +
                     Number("idn", static_cast<uint32_t>(entry.id)) + Number("o", entry.offset) +
                     Number("n", entry.length) + Quoted("name", name);

  QRVResource* record = nullptr;
  std::string readError;
  {
    MessageCollector messages;
    if (!QRVReadResource(archive, toc, index, record)) readError = messages.text;
  }
  if (record == nullptr) {
    return json + Number("f", 0) + ",\"k\":\"none\"" +
           Quoted("note", "The record cannot be read: " + readError) + "}";
  }
  const size_t length =
      record->size > QRV_RECORD_HEADER_SIZE ? record->size - QRV_RECORD_HEADER_SIZE : 0;
  const std::string_view data(reinterpret_cast<const char*>(record->data()), length);
  json += Number("f", record->flags);

  std::string note;
  std::string fields;
  std::string kind = "hex";
  if (type == "ZGI") {
    if (ZGIPreview(data, name, fields, note)) kind = "zgi";
  } else if (type == "AIF") {
    std::string wav;
    if (AIFFToWAV(data, wav)) {
      kind = "wav";
      fields += ",\"wav\":\"" + Base64(wav) + "\"";
    } else {
      note = "Not an uncompressed PCM AIFF sound; it cannot be played here.";
    }
  }
  if (kind == "hex" && (type == "TXT" || IsPrintableText(data))) {
    kind = "text";
    if (data.size() > kMaxTextPreview) {
      // Cut at the start of a character.
      size_t cut = kMaxTextPreview;
      while (cut > 0 && (static_cast<unsigned char>(data[cut]) & 0xC0) == 0x80) --cut;
      fields += ",\"text\":\"" + Base64(data.substr(0, cut)) + "\"";
      note = QRVFormat("The first %zu bytes of %zu.", cut, data.size());
    } else {
      fields += ",\"text\":\"" + Base64(data) + "\"";
    }
  }
  if (kind == "hex") {
    fields += Quoted("hex", HexView(data, kHexViewBytes));
    if (data.size() > kHexViewBytes && note.empty())
      note = QRVFormat("The first %zu bytes of %zu.", kHexViewBytes, data.size());
  }
  json += ",\"k\":\"" + kind + "\"" + fields;
  if (!note.empty()) json += Quoted("note", note);
  if (withBytes) json += ",\"b64\":\"" + Base64(data) + "\"";
  std::free(record);
  return json + "}";
}

void WriteUnreadable(PageWriter& page, const std::string& name, const std::string& error) {
  page.Put("<section class=\"archive unreadable\">\n<h2>" + HTMLEscape(name) +
           "</h2>\n<p class=\"notice\">This archive cannot be read: " + HTMLEscape(error) +
           "</p>\n</section>\n");
}

// One archive's section. An archive that cannot be read gets one line on
// standard error and a notice in the page.
void WriteArchive(PageWriter& page, const std::string& name) {
  std::string error;
  QRVTOC toc;
  FILE* archive = nullptr;
  if (QRVIsDirectory(name)) {
    error = "Input file " + name + " is a directory.";
  } else if ((archive = std::fopen(name.c_str(), "rb")) == nullptr) {
    error = "Could not open input file " + name;
  } else {
    bool read;
    {
      MessageCollector messages;
      read = QRVReadTableOfContents(archive, toc);
      // The reader's message does not name the archive.
      error = name + ": " + messages.text;
    }
    if (!read) {
      std::fclose(archive);
      archive = nullptr;
    }
  }
  if (archive == nullptr) {
    QRVErrLine(error);
    WriteUnreadable(page, name, error);
    return;
  }

  struct stat st;
  const long long fileSize = fstat(fileno(archive), &st) == 0 ? st.st_size : 0;
  const int resources = toc.entryCount > 0 ? toc.entryCount - 1 : 0;
  uint64_t dataBytes = 0;
  for (int i = 1; i < toc.entryCount; ++i) dataBytes += toc.entries[i].length;
  const bool withBytes = dataBytes < kMaxSavedBytesPerArchive;

  page.Put("<section class=\"archive\" data-entries=\"" + std::to_string(resources) + "\">\n<h2>" +
           HTMLEscape(name) + "</h2>\n<p class=\"summary\">" +
           QRVFormat("%d resource%s, %lld bytes", resources, resources == 1 ? "" : "s", fileSize) +
           "</p>\n");
  if (!withBytes)
    page.Put(QRVFormat("<p class=\"notice\">The resources hold %llu bytes, too many to carry in "
                       "the page: no saving links. qrvunpack extracts them.</p>\n",
                       static_cast<unsigned long long>(dataBytes)));
  page.Put(
      "<div class=\"controls\"><input class=\"filter\" type=\"search\" "
      "placeholder=\"Filter by type or ID\" aria-label=\"Filter by type or ID\">"
      "<span class=\"muted\">Click a row to open it, a column heading to sort.</span></div>\n"
      "<div class=\"wrap\"><table class=\"toc\"><thead><tr><th>Index</th><th class=\"text\">Type"
      "</th><th>ID</th><th>Offset</th><th>Length</th><th>Flags</th></tr></thead><tbody></tbody>"
      "</table></div>\n<p><button class=\"more\" type=\"button\" hidden></button></p>\n"
      "<script type=\"application/json\" class=\"qrv-data\">{\"entries\":[\n");
  const std::string basename = GetFileBasename(name);
  for (int i = 1; i < toc.entryCount && page.ok(); ++i)
    page.Put(EntryData(archive, toc, i, basename, withBytes) + (i + 1 < toc.entryCount ? ",\n" : "\n"));
  page.Put("]}</script>\n</section>\n");
  QRVReleaseTOC(toc);
  std::fclose(archive);
}

}  // namespace

bool WritePage(FILE* out, const std::vector<std::string>& archives) {
  PageWriter page(out);
  std::string title;
  for (const std::string& name : archives) title += (title.empty() ? "" : ", ") + name;
  page.Put(std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
           kContentPolicy +
           "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + HTMLEscape(title) + " \xE2\x80\x93 qrvview</title>\n<style>" + kPageStyle +
           "</style>\n</head>\n<body>\n<h1>QRV archives</h1>\n");
  for (const std::string& name : archives) {
    if (!page.ok()) break;
    WriteArchive(page, name);
  }
  page.Put(std::string("<p class=\"muted\">Written by qrvview (QRV Utilities ") + QRV_UTIL_VERSION +
           ").</p>\n<script>" + kPageScript + "</script>\n</body>\n</html>\n");
  return page.ok();
}
