// The table-of-contents listing on standard output.
#include "archive.h"
#include "output.h"

namespace {

constexpr int kFileNameWidth = 20;
constexpr int kColumnWidth = 12;

// Text longer than the width is kept whole, with no padding after it.
void AppendPadded(std::string& line, const std::string& text, size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

}  // namespace

void QRVListTableOfContents(const QRVTOC& toc, const char* fileName) {
  QRVOutLine(QRVFormat("Num of entries: %d", static_cast<int>(toc.entryCount)));

  std::string prefix;
  // The padded file name is built once and starts every line.
  if (fileName != nullptr) AppendPadded(prefix, fileName, kFileNameWidth);

  std::string heading;
  if (fileName != nullptr) AppendPadded(heading, "Filename", kFileNameWidth);
  for (const char* title : {"Index", "Offset", "Type", "ID", "Length"})
    AppendPadded(heading, title, kColumnWidth);
  QRVOutLine(heading);
  QRVOutLine("");

  std::string line;
  // Unlike the JSON listing, entry 0 is shown here too.
  for (int i = 0; i < toc.entryCount; ++i) {
    const QRVTOC_Entry& entry = toc.entries[i];
    line = prefix;
    // The Index column shows each entry's nextIndex.
    line += QRVFormat("%-12d%-12d", static_cast<int>(entry.nextIndex),
                      static_cast<int>(entry.offset));
    AppendPadded(line, QRVTypeText(entry.type), kColumnWidth);
    // The id is shown as eight upper-case hex digits after '$'.
    line += QRVFormat("$%08X   %u", static_cast<unsigned>(entry.id),
                      static_cast<unsigned>(entry.length));
    QRVOutLine(line);
  }
}
