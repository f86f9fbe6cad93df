// The page: a head with the content policy and the style sheet, one section
// per archive (its name, counts and an empty table, then its entries as a
// JSON data block), and the script that draws the tables. The page is
// written as it is made, one resource in memory at a time, and stays under
// its size limit: what would take it past is left out, row by row, and a
// line near its top says how much.
//
// The archive bytes a section carries (saving links and text previews) are
// not written with each entry but once, after the entries, as spans of the
// file: an entry names where its bytes start, and entries whose records
// share bytes share them in the page too.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "archive.h"
#include "assets.h"
#include "file_io.h"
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
// Room kept in the head for the line that says what was left out; it is
// written once the page knows.
constexpr size_t kLeftOutLineBytes = 256;
// Room set aside for an archive's section notice or closing, and for the
// notice of an archive still to come, beyond its name.
constexpr uint64_t kSectionReserve = 512;
// A span's bytes beyond its base64: `{"at":N,"n":N,"b64":""},` and a line end.
constexpr uint64_t kSpanOverhead = 64;
// Spans are read and encoded this many bytes at a time (a multiple of 3, so
// that the pieces of base64 join).
constexpr size_t kSpanChunk = 3 * 1024 * 1024;

std::string Base64Digest(std::string_view text) { return Base64(SHA256(text)); }

// The texts of the page's <style> and <script> elements, each after a line
// break: page.css (with studio.css in the studio), page.js, and in the
// studio the module's loader and studio.js.
std::string StyleText(bool studio) {
  return std::string("\n") + kPageStyle + (studio ? kStudioStyle : "");
}
std::string ScriptText() { return std::string("\n") + kPageScript; }
std::string LoaderText(const StudioModule& studio) { return "\n" + studio.script; }
std::string StudioScriptText() { return std::string("\n") + kStudioScript; }

// The content policy allows the page's own style sheet and scripts, by the
// hashes of those texts, and pictures and sounds from data: addresses;
// nothing else. The studio also runs its WebAssembly module and shows
// pictures and sounds it made (blob: addresses).
std::string ContentPolicy(const StudioModule* studio) {
  std::string scripts = "'sha256-" + Base64Digest(ScriptText()) + "'";
  if (studio != nullptr)
    scripts += " 'sha256-" + Base64Digest(LoaderText(*studio)) + "' 'sha256-" +
               Base64Digest(StudioScriptText()) + "' 'wasm-unsafe-eval'";
  const char* made = studio != nullptr ? " blob:" : "";
  return "default-src 'none'; style-src 'sha256-" + Base64Digest(StyleText(studio != nullptr)) +
         "'; script-src " + scripts + "; img-src data:" + made + "; media-src data:" + made;
}

class PageWriter {
 public:
  explicit PageWriter(FILE* out) : out_(out) {}
  void Put(std::string_view text) {
    if (ok_ && !text.empty() && std::fwrite(text.data(), 1, text.size(), out_) != text.size())
      ok_ = false;
    written_ += text.size();
  }
  bool ok() const { return ok_; }
  void Fail() { ok_ = false; }
  uint64_t written() const { return written_; }
  FILE* stream() const { return out_; }

 private:
  FILE* out_;
  bool ok_ = true;
  uint64_t written_ = 0;
};

std::string Quoted(const std::string& key, const std::string& value) {
  return ",\"" + key + "\":" + ScriptString(value);
}
std::string Number(const std::string& key, long long value) {
  return ",\"" + key + "\":" + std::to_string(value);
}

uint64_t Base64Size(uint64_t bytes) { return (bytes + 2) / 3 * 4; }

// The parts of the file a section embeds, merged where they share bytes,
// and what they will cost in the page.
class SpanSet {
 public:
  // What the page grows by when [begin, end) is added.
  uint64_t CostOfAdding(int64_t begin, int64_t end) const {
    int64_t mergedBegin = begin;
    int64_t mergedEnd = end;
    uint64_t replaced = 0;
    for (auto it = FirstTouching(begin); it != spans_.end() && it->first < end; ++it) {
      mergedBegin = std::min(mergedBegin, it->first);
      mergedEnd = std::max(mergedEnd, it->second);
      replaced += Cost(it->second - it->first);
    }
    return Cost(mergedEnd - mergedBegin) - replaced;
  }
  void Add(int64_t begin, int64_t end) {
    const uint64_t added = CostOfAdding(begin, end);
    auto it = FirstTouching(begin);
    while (it != spans_.end() && it->first < end) {
      begin = std::min(begin, it->first);
      end = std::max(end, it->second);
      it = spans_.erase(it);
    }
    spans_.emplace(begin, end);
    cost_ += added;
  }
  uint64_t cost() const { return cost_; }
  const std::map<int64_t, int64_t>& spans() const { return spans_; }

 private:
  static uint64_t Cost(int64_t bytes) { return Base64Size(static_cast<uint64_t>(bytes)) + kSpanOverhead; }
  // The first span that shares a byte with one starting at `begin`.
  std::map<int64_t, int64_t>::const_iterator FirstTouching(int64_t begin) const {
    auto it = spans_.upper_bound(begin);
    if (it != spans_.begin() && std::prev(it)->second > begin) --it;
    return it;
  }
  std::map<int64_t, int64_t>::iterator FirstTouching(int64_t begin) {
    auto it = spans_.upper_bound(begin);
    if (it != spans_.begin() && std::prev(it)->second > begin) --it;
    return it;
  }
  std::map<int64_t, int64_t> spans_;
  uint64_t cost_ = 0;
};

// Reads `count` bytes at `position`; false when the file no longer holds them.
bool ReadBytes(FILE* archive, int64_t position, size_t count, std::string& bytes) {
  bytes.resize(count);
  size_t done = 0;
  while (done < count) {
    const ssize_t got = QRVReadAt(fileno(archive), &bytes[done], count - done,
                                  static_cast<uint64_t>(position) + done);
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// `size` bytes of `file` from `begin` as base64, read a piece at a time.
// False when the file no longer holds them (zeros stand in for them).
bool PutBase64Of(PageWriter& page, FILE* file, int64_t begin, uint64_t size) {
  bool whole = true;
  std::string chunk;
  for (uint64_t done = 0; done < size && page.ok(); done += chunk.size()) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size - done, kSpanChunk));
    if (!ReadBytes(file, begin + static_cast<int64_t>(done), count, chunk)) {
      whole = false;
      chunk.assign(count, '\0');
    }
    page.Put(Base64(chunk));
  }
  return whole;
}

// The length of the longest prefix of the first `available` of `total` bytes
// that ends before a character starts: all of them when they are the whole.
size_t CutAtCharacter(std::string_view bytes, size_t total) {
  if (bytes.size() >= total || bytes.empty()) return bytes.size();
  size_t cut = bytes.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The fields of a ZGI preview: header values, palette swatches and the PNG.
// False (with the reason in `note`) when the image is not previewed: it does
// not decode, or it is past the pixel budget (then nothing is allocated for
// its pixels).
bool ZGIPreview(std::string_view data, const std::string& name, uint64_t maxPixels,
                std::string& fields, std::string& note) {
  QRVMessageCollector messages;
  if (data.empty()) {
    note = "Empty image resource.";
    return false;
  }
  ZGIPointers resource;
  const bool read = ZGIReadResourceBytes(reinterpret_cast<const unsigned char*>(data.data()),
                                         data.size(), resource);
  if (!read) {
    note = "The image does not decode: " + messages.Joined(" ");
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
  } else if (ZGIWidth(resource) > 0 && ZGIHeight(resource) > 0 &&
             !ZGIWithinPixelBudget(static_cast<uint64_t>(ZGIWidth(resource)),
                                   static_cast<uint64_t>(ZGIHeight(resource)), maxPixels,
                                   name.c_str())) {
    note = "Not previewed: " + messages.Joined(" ");
  } else {
    RGBA_Pixmap8 pixmap;
    std::string png;
    if (ZGINewPixmap(resource, pixmap, name.c_str(), maxPixels) &&
        ZGIConvertToPixmap(resource, pixmap, false) && ZGIEncodePNG(pixmap, name.c_str(), png)) {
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
      note = "The image does not decode: " + messages.Joined(" ");
    }
    ZGIReleasePixmap(pixmap);
  }
  ZGIRelease(resource);
  return made;
}

// What the page says of the resources and archives it left out.
struct LeftOut {
  uint64_t resources = 0;
  uint64_t archives = 0;
};

// Writes one archive's section within the page's limit.
class SectionWriter {
 public:
  SectionWriter(PageWriter& page, uint64_t limit, uint64_t& reserve, LeftOut& leftOut)
      : page_(page), limit_(limit), reserve_(reserve), leftOut_(leftOut) {}

  void Write(FILE* archive, const QRVTOC& toc, const PageArchive& settings, bool withBytes) {
    archive_ = archive;
    settings_ = &settings;
    withBytes_ = withBytes;
    const std::string basename = GetFileBasename(settings.name);
    int written = 0;
    for (int i = 1; i < toc.entryCount && page_.ok(); ++i) {
      std::string json;
      int64_t begin = 0;
      int64_t end = 0;
      const std::string base = EntryBase(toc, i, basename);
      const bool whole = MakeEntry(base, json, begin, end);
      uint64_t cost = json.size() + 2 + (end > begin ? spans_.CostOfAdding(begin, end) : 0);
      if (!whole || cost > Room()) {
        // Left out: the row stays, without its preview and bytes.
        json = base + ",\"k\":\"none\"" +
               Quoted("note", QRVFormat("Left out: the page stays under its limit of %llu bytes.",
                                        static_cast<unsigned long long>(limit_))) +
               "}";
        begin = end = 0;
        cost = json.size() + 2;
        ++leftOut_.resources;
        if (cost > Room()) {
          // Not even the row fits: the rest of the archive is left out.
          rowsLeftOut_ = toc.entryCount - i;
          leftOut_.resources += static_cast<uint64_t>(rowsLeftOut_ - 1);
          break;
        }
      } else if (!likeKey_.empty()) {
        seen_.emplace(likeKey_, i);
      }
      if (end > begin) spans_.Add(begin, end);
      page_.Put((written++ ? ",\n" : "") + json);
    }
    page_.Put("\n],\"spans\":[");
    WriteSpans();
    page_.Put("]}</script>\n");
    if (rowsLeftOut_ > 0)
      page_.Put(QRVFormat("<p class=\"notice\">%d resource%s of this archive left out: the page "
                          "stays under its limit of %llu bytes.</p>\n",
                          rowsLeftOut_, rowsLeftOut_ == 1 ? " is" : "s are",
                          static_cast<unsigned long long>(limit_)));
  }

  bool readFailed() const { return readFailed_; }

 private:
  uint64_t Room() const {
    const uint64_t used = page_.written() + reserve_ + spans_.cost();
    return used < limit_ ? limit_ - used : 0;
  }

  std::string EntryBase(const QRVTOC& toc, int index, const std::string& basename) {
    const QRVTOC_Entry& entry = toc.entries[index];
    type_ = QRVTypeText(entry.type);
    name_ = MakePathnameForResourceFile(entry, index, basename, "");
    std::string json = "{\"i\":" + std::to_string(index) + Quoted("t", type_) +
                       Quoted("id", QRVFormat("$%08X", static_cast<unsigned>(entry.id))) +
                       Number("idn", static_cast<uint32_t>(entry.id)) + Number("o", entry.offset) +
                       Number("n", entry.length) + Quoted("name", name_);
    QRVResource header;
    readError_.clear();
    headerRead_ = false;
    {
      QRVMessageCollector messages;
      if (QRVReadRecordHeader(archive_, toc, index, header, at_)) {
        headerRead_ = true;
      } else {
        readError_ = messages.Joined(" ");
      }
    }
    if (!headerRead_) return json + Number("f", 0);
    length_ = header.size - QRV_RECORD_HEADER_SIZE;
    return json + Number("f", header.flags);
  }

  // One entry of the data block (`base` and its preview), and the range of
  // the file it needs embedded. False when the preview would need more of
  // the file read than the page has room for. A record the file no longer
  // holds gets a note.
  bool MakeEntry(const std::string& base, std::string& json, int64_t& begin, int64_t& end) {
    likeKey_.clear();
    if (!headerRead_) {
      json = base + ",\"k\":\"none\"" + Quoted("note", "The record cannot be read: " + readError_) + "}";
      return true;
    }
    const std::string unread =
        base + ",\"k\":\"none\"" +
        Quoted("note", "The record cannot be read: Error reading input file " + settings_->name) +
        "}";
    // A record at the same place as an earlier one (they overlap) shows
    // that one's preview and bytes.
    likeKey_ = std::to_string(at_) + ":" + std::to_string(length_) + ":" + type_;
    const auto like = seen_.find(likeKey_);
    if (like != seen_.end()) {
      json = base + Number("like", like->second) + "}";
      likeKey_.clear();
      return true;
    }

    std::string data;  // the bytes read: the whole record or its first bytes
    std::string note;
    std::string fields;
    std::string kind = "hex";
    if (type_ == "ZGI" || type_ == "AIF") {
      // Decoded from the whole record, which must fit the page.
      if (length_ > Room()) return false;
      if (!ReadRecordBytes(length_, data)) {
        json = unread;
        return true;
      }
      if (type_ == "ZGI") {
        if (ZGIPreview(data, name_, settings_->maxPixels, fields, note)) kind = "zgi";
      } else {
        std::string wav;
        if (AIFFToWAV(data, wav)) {
          kind = "wav";
          fields += ",\"wav\":\"" + Base64(wav) + "\"";
        } else {
          note = kNotPlayableSound;
        }
      }
    } else if (!ReadRecordBytes(std::min<uint64_t>(length_, kHexViewBytes), data)) {
      json = unread;
      return true;
    }
    size_t textBytes = 0;
    if (kind == "hex") {
      // Text when its type says so or its first bytes are text; only the
      // bytes the preview shows are read.
      const std::string_view first(data.data(), std::min(data.size(), kHexViewBytes));
      const size_t cut = CutAtCharacter(first, length_);
      if (type_ == "TXT" || IsPrintableText(first.substr(0, cut))) {
        if (data.size() < length_ && data.size() <= kMaxTextPreview &&
            !ReadRecordBytes(std::min<uint64_t>(length_, kMaxTextPreview + 1), data)) {
          json = unread;
          return true;
        }
        const std::string_view prefix(data.data(), std::min(data.size(), kMaxTextPreview + 1));
        textBytes = CutAtCharacter(prefix, length_);
        if (type_ == "TXT" || IsPrintableText(prefix.substr(0, textBytes))) {
          kind = "text";
          fields += Number("tx", static_cast<long long>(textBytes));
          if (textBytes < length_)
            note = QRVFormat("The first %zu bytes of %llu.", textBytes,
                             static_cast<unsigned long long>(length_));
        } else {
          textBytes = 0;
        }
      }
    }
    if (kind == "hex") {
      fields += Quoted("hex", HexView(data, kHexViewBytes));
      if (length_ > kHexViewBytes && note.empty())
        note = QRVFormat("The first %zu bytes of %llu.", kHexViewBytes,
                         static_cast<unsigned long long>(length_));
    }
    json = base + ",\"k\":\"" + kind + "\"" + fields;
    if (!note.empty()) json += Quoted("note", note);
    const uint64_t embedded = withBytes_ ? length_ : textBytes;
    if (withBytes_ || textBytes > 0) json += Number("at", at_);
    if (withBytes_) json += Number("save", static_cast<long long>(length_));
    begin = at_;
    end = at_ + static_cast<int64_t>(embedded);
    json += "}";
    return true;
  }

  bool ReadRecordBytes(uint64_t count, std::string& data) {
    if (ReadBytes(archive_, at_, static_cast<size_t>(count), data)) return true;
    ReportShortRead();
    return false;
  }

  void ReportShortRead() {
    if (!readFailed_) QRVErrLine("Error reading input file " + settings_->name);
    readFailed_ = true;
  }

  // The embedded spans, read a piece at a time. Bytes the file no longer
  // holds are zeros (and the archive counts as failed).
  void WriteSpans() {
    bool first = true;
    for (const auto& span : spans_.spans()) {
      const uint64_t size = static_cast<uint64_t>(span.second - span.first);
      page_.Put(QRVFormat("%s{\"at\":%lld,\"n\":%llu,\"b64\":\"", first ? "\n" : ",\n",
                          static_cast<long long>(span.first), static_cast<unsigned long long>(size)));
      first = false;
      if (!PutBase64Of(page_, archive_, span.first, size)) ReportShortRead();
      page_.Put("\"}");
    }
    if (!first) page_.Put("\n");
  }

  PageWriter& page_;
  const uint64_t limit_;
  uint64_t& reserve_;
  LeftOut& leftOut_;
  FILE* archive_ = nullptr;
  const PageArchive* settings_ = nullptr;
  bool withBytes_ = false;
  SpanSet spans_;
  std::map<std::string, int> seen_;  // place, length and type of previewed records
  std::string likeKey_;
  int rowsLeftOut_ = 0;
  bool readFailed_ = false;
  // The entry being made.
  std::string type_;
  std::string name_;
  bool headerRead_ = false;
  std::string readError_;
  int64_t at_ = 0;
  uint64_t length_ = 0;
};

// What an archive's notice (or the closing of its section) may cost at most.
uint64_t SectionReserve(const std::string& name) {
  return kSectionReserve + 3 * HTMLEscape(name).size();
}

void WriteUnreadable(PageWriter& page, const std::string& name, const std::string& error) {
  page.Put("<section class=\"archive unreadable\">\n<h2>" + HTMLEscape(name) +
           "</h2>\n<p class=\"notice\">This archive cannot be read: " + HTMLEscape(error) +
           "</p>\n</section>\n");
}

// The distinct bytes the records' data cover (bytes that records share
// count once).
uint64_t DistinctDataBytes(const QRVTOC& toc) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (int i = 1; i < toc.entryCount; ++i) {
    const int64_t begin =
        int64_t{toc.offsetBase} + toc.entries[i].offset + QRV_RECORD_HEADER_SIZE;
    ranges.emplace_back(begin, begin + toc.entries[i].length);
  }
  std::sort(ranges.begin(), ranges.end());
  uint64_t total = 0;
  int64_t reached = INT64_MIN;
  for (const auto& range : ranges) {
    const int64_t from = std::max(range.first, reached);
    if (range.second > from) total += static_cast<uint64_t>(range.second - from);
    reached = std::max(reached, range.second);
  }
  return total;
}

// One archive's section. An archive that cannot be read or is refused gets
// one line on standard error and a notice in the page, and counts as a
// failed input.
void WriteArchive(PageWriter& page, const PageArchive& settings, uint64_t limit, uint64_t& reserve,
                  LeftOut& leftOut, bool& inputFailed, bool studio) {
  const std::string& name = settings.name;
  std::string error;
  QRVTOC toc;
  QRVInputOpen opened;
  uint64_t fileSize = 0;
  FILE* archive = QRVOpenInputFile(name, opened, &fileSize);
  if (archive == nullptr) {
    error = QRVInputOpenMessage(name, opened);
  } else {
    bool read;
    {
      QRVMessageCollector messages;
      read = QRVReadTableOfContents(archive, toc);
      // The reader's message does not name the archive.
      error = name + ": " + messages.Joined(" ");
    }
    int32_t first = 0;
    int32_t second = 0;
    if (read && !settings.allowOverlap && QRVFindOverlappingRecords(toc, first, second)) {
      // Records that share bytes would let a small archive make a page many
      // times its size: refused unless -overlap allows them.
      error = QRVFormat("Records %d and %d of %s overlap; not shown (-overlap allows it).",
                        static_cast<int>(first), static_cast<int>(second), name.c_str());
      QRVReleaseTOC(toc);
      read = false;
    }
    if (!read) {
      std::fclose(archive);
      archive = nullptr;
    }
  }
  if (archive == nullptr) {
    QRVErrLine(error);
    WriteUnreadable(page, name, error);
    inputFailed = true;
    return;
  }

  const int resources = toc.entryCount > 0 ? toc.entryCount - 1 : 0;
  const std::string summary =
      "<h2>" + HTMLEscape(name) + "</h2>\n<p class=\"summary\">" +
      QRVFormat("%d resource%s, %llu bytes", resources, resources == 1 ? "" : "s",
                static_cast<unsigned long long>(fileSize)) +
      "</p>\n";
  if (studio) {
    const std::string head = "<section class=\"archive studio\" data-name=\"" + HTMLEscape(name) +
                             "\">\n" + summary +
                             "<script type=\"application/octet-stream\" class=\"qrv-archive\"" +
                             (settings.allowOverlap ? " data-overlap=\"1\"" : "") + ">";
    const std::string closing = "</script>\n</section>\n";
    if (page.written() + head.size() + Base64Size(fileSize) + closing.size() + reserve <= limit) {
      page.Put(head);
      if (!PutBase64Of(page, archive, 0, fileSize)) {
        QRVErrLine("Error reading input file " + name);
        inputFailed = true;
      }
      page.Put(closing);
      QRVReleaseTOC(toc);
      std::fclose(archive);
      return;
    }
  }
  const uint64_t dataBytes = DistinctDataBytes(toc);
  const bool withBytes = dataBytes < kMaxSavedBytesPerArchive;
  std::string head = "<section class=\"archive\" data-entries=\"" + std::to_string(resources) +
                     "\">\n" + summary;
  if (studio)
    head += "<p class=\"notice\">This archive is too large to carry whole in the page: it is "
            "shown here for viewing only. Open it from disk with \xE2\x80\x9C" "Open archive\xE2\x80\x9D to "
            "change it.</p>\n";
  if (!withBytes)
    head += QRVFormat("<p class=\"notice\">The resources hold %llu bytes, too many to carry in "
                      "the page: no saving links. qrvunpack extracts them.</p>\n",
                      static_cast<unsigned long long>(dataBytes));
  head +=
      "<div class=\"controls\"><input class=\"filter\" type=\"search\" "
      "placeholder=\"Filter by type or ID\" aria-label=\"Filter by type or ID\">"
      "<span class=\"muted\">Click a row to open it, a column heading to sort.</span></div>\n"
      "<div class=\"wrap\"><table class=\"toc\"><thead><tr><th>Index</th><th class=\"text\">Type"
      "</th><th>ID</th><th>Offset</th><th>Length</th><th>Flags</th></tr></thead><tbody></tbody>"
      "</table></div>\n<p><button class=\"more\" type=\"button\" hidden></button></p>\n"
      "<script type=\"application/json\" class=\"qrv-data\">{\"entries\":[\n";
  // The archive's own reserve now covers the closing of its section.
  if (page.written() + head.size() + reserve > limit) {
    page.Put("<section class=\"archive unreadable\">\n<h2>" + HTMLEscape(name) +
             QRVFormat("</h2>\n<p class=\"notice\">This archive is left out: the page stays under "
                       "its limit of %llu bytes.</p>\n</section>\n",
                       static_cast<unsigned long long>(limit)));
    ++leftOut.archives;
  } else {
    page.Put(head);
    SectionWriter section(page, limit, reserve, leftOut);
    section.Write(archive, toc, settings, withBytes);
    if (section.readFailed()) inputFailed = true;
    page.Put("</section>\n");
  }
  QRVReleaseTOC(toc);
  std::fclose(archive);
}

std::string LeftOutLine(const LeftOut& leftOut, uint64_t limit) {
  std::string what;
  if (leftOut.resources > 0)
    what = QRVFormat("%llu resource%s", static_cast<unsigned long long>(leftOut.resources),
                     leftOut.resources == 1 ? "" : "s");
  if (leftOut.archives > 0)
    what += QRVFormat("%s%llu archive%s", what.empty() ? "" : " and ",
                      static_cast<unsigned long long>(leftOut.archives),
                      leftOut.archives == 1 ? "" : "s");
  return "<p class=\"notice left-out\">Left out of this page: " + what +
         QRVFormat(". The page stays under its limit of %llu bytes; qrvunpack extracts every "
                   "resource.</p>",
                   static_cast<unsigned long long>(limit));
}

}  // namespace

bool WritePage(FILE* out, const std::vector<PageArchive>& archives, uint64_t maxPageBytes,
               bool& inputFailed, const StudioModule* studio) {
  PageWriter page(out);
  std::string title;
  for (const PageArchive& archive : archives) title += (title.empty() ? "" : ", ") + archive.name;
  if (title.empty()) title = "QRV Studio";
  std::string tail = std::string("<p class=\"muted\">Written by qrvview (QRV Utilities ") +
                     QRV_UTIL_VERSION + ").</p>\n";
  // The studio's module rides in a data block that its loader reads.
  if (studio != nullptr)
    tail += "<script type=\"application/octet-stream\" id=\"qrv-module\">" +
            Base64(studio->wasm) + "</script>\n<script>" + LoaderText(*studio) + "</script>\n";
  tail += "<script>" + ScriptText() + "</script>\n";
  if (studio != nullptr) tail += "<script>" + StudioScriptText() + "</script>\n";
  tail += "</body>\n</html>\n";
  page.Put(std::string("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"") +
           ContentPolicy(studio) +
           "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" + HTMLEscape(title) + " \xE2\x80\x93 qrvview</title>\n<style>" +
           StyleText(studio != nullptr) + "</style>\n</head>\n<body" +
           (studio != nullptr ? " class=\"studio\"" : "") + ">\n<h1>" +
           (studio != nullptr ? "QRV Studio" : "QRV archives") + "</h1>\n");
  // The left-out line's place, kept with a comment of its size.
  const long long linePlace = ftello(out);
  page.Put("<!--" + std::string(kLeftOutLineBytes - 8, ' ') + "-->\n");

  // Room kept for the end of the page and a notice for every archive.
  uint64_t reserve = tail.size() + kLeftOutLineBytes;
  for (const PageArchive& archive : archives) reserve += SectionReserve(archive.name);
  LeftOut leftOut;
  for (const PageArchive& archive : archives) {
    if (!page.ok()) break;
    reserve -= SectionReserve(archive.name);
    reserve += kSectionReserve;  // the closing of its section
    WriteArchive(page, archive, maxPageBytes, reserve, leftOut, inputFailed, studio != nullptr);
    reserve -= kSectionReserve;
  }
  if (leftOut.resources > 0 || leftOut.archives > 0) {
    std::string line = LeftOutLine(leftOut, maxPageBytes);
    line += std::string(kLeftOutLineBytes - 1 - line.size(), ' ') + "\n";
    // In its place near the top; at the end where the page cannot be
    // rewritten (a pipe).
    if (page.ok() && linePlace >= 0 && std::fflush(out) == 0 &&
        fseeko(out, static_cast<off_t>(linePlace), SEEK_SET) == 0) {
      if (std::fwrite(line.data(), 1, line.size(), out) != line.size() ||
          fseeko(out, 0, SEEK_END) != 0)
        page.Fail();
    } else {
      page.Put(line);
    }
  }
  page.Put(tail);
  return page.ok();
}
