// The table of contents as JSON text, for qrvdir -j.
#include "archive.h"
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

std::string QRVEntryJSON(const QRVTOC_Entry& entry, int index) {
  return QRVFormat("{\"index\": %d, \"nextIndex\": %d, \"offset\": %d, \"type\": ", index,
                   static_cast<int>(entry.nextIndex), static_cast<int>(entry.offset)) +
         QRVJSONString(QRVTypeText(entry.type)) +
         QRVFormat(", \"id\": %u, \"idHex\": \"$%08X\", \"length\": %u}",
                   static_cast<unsigned>(static_cast<uint32_t>(entry.id)),
                   static_cast<unsigned>(static_cast<uint32_t>(entry.id)),
                   static_cast<unsigned>(entry.length));
}
