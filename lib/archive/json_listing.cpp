// The table of contents as JSON text, for qrvdir -j and the studio.
#include <charconv>
#include <cstdio>

#include "archive.h"
#include "file_io.h"
#include "output.h"

std::string QRVJSONString(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() + 2);
  text += '"';
  for (char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += c;
    } else {
      text += "\\u00";
      text += kHex[byte >> 4];
      text += kHex[byte & 0x0F];
    }
  }
  text += '"';
  return text;
}

namespace {

void AppendDecimal(std::string& text, long long value) {
  // Twenty-four characters hold any long long, sign included.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}

}  // namespace

// Composed piece by piece: the studio lists tens of thousands of entries
// with it, where a formatted print a field costs most of the listing.
std::string QRVEntryJSON(const QRVTOC_Entry& entry, int index) {
  static const char kHex[] = "0123456789ABCDEF";
  // The id is shown unsigned: -1 gives 4294967295 and "$FFFFFFFF".
  const uint32_t id = static_cast<uint32_t>(entry.id);
  std::string text;
  text.reserve(128);
  text += "{\"index\": ";
  AppendDecimal(text, index);
  text += ", \"nextIndex\": ";
  AppendDecimal(text, entry.nextIndex);
  text += ", \"offset\": ";
  AppendDecimal(text, entry.offset);
  text += ", \"type\": ";
  text += QRVJSONString(QRVTypeText(entry.type));
  text += ", \"id\": ";
  AppendDecimal(text, id);
  text += ", \"idHex\": \"$";
  // Always eight hex digits, highest first.
  for (int shift = 28; shift >= 0; shift -= 4) text += kHex[(id >> shift) & 0xF];
  text += "\", \"length\": ";
  AppendDecimal(text, entry.length);
  text += '}';
  return text;
}

const char QRV_JSON_DOCUMENT_START[] = "{\"format\": 1, \"archives\": [";
const char QRV_JSON_DOCUMENT_END[] = "]}";

std::vector<std::string> QRVArchiveJSONLines(const std::string& name, const QRVTOC* toc,
                                             const std::string& error, bool last) {
  // Every archive but the last is followed by a comma.
  const char* separator = last ? "" : ",";
  const std::string head = "  {\"name\": " + QRVJSONString(name);
  // Without a table, the archive's object carries the error text instead of entries.
  if (toc == nullptr) return {head + ", \"error\": " + QRVJSONString(error) + "}" + separator};
  // Entry 0 is never listed; a table holding only it gives an empty array.
  if (toc->entryCount <= 1) return {head + ", \"entries\": []}" + separator};
  std::vector<std::string> lines;
  lines.reserve(static_cast<size_t>(toc->entryCount) + 1);
  lines.push_back(head + ", \"entries\": [");
  for (int index = 1; index < toc->entryCount; ++index)
    lines.push_back("    " + QRVEntryJSON(toc->entries[index], index) +
                    (index + 1 < toc->entryCount ? "," : ""));
  lines.push_back(std::string("  ]}") + separator);
  return lines;
}

bool QRVReadArchiveForListing(const std::string& name, QRVTOC& toc, std::string& error) {
  {
    // The collector lives only in this block, so the lines written below with QRVErrLine fall
    // outside it.
    QRVMessageCollector messages;
    bool read = false;
    if (FILE* archive = QRVOpenNamedInput(name)) {
      read = QRVReadTableOfContents(archive, toc);
      std::fclose(archive);
    }
    if (read) return true;
    error = messages.Joined("\n");
  }
  size_t start = 0;
  // The loop splits on newlines, and `<=` keeps the last piece: an empty error still prints one
  // empty line.
  while (start <= error.size()) {
    size_t end = error.find('\n', start);
    if (end == std::string::npos) end = error.size();
    QRVErrLine(std::string_view(error).substr(start, end - start));
    start = end + 1;
  }
  return false;
}
