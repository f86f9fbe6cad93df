// zgidump's row dump: each row's length field and instruction bytes in hex,
// one row per line, bounded by the end of the resource.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive.h"
#include "output.h"
#include "report.h"

void PrintImageRowBytes(const ZGIPointers& pointers) {
  const unsigned char* cursor = pointers.rows;
  const unsigned char* const end = pointers.buffer + pointers.bufferSize;
  const int rowsInData = ZGIOffsetY(pointers);
  bool ranPastEnd = false;
  std::string line;

  for (int row = 0; row < rowsInData && cursor < end; ++row) {
    line.assign("Row ");
    line += std::to_string(row);
    line += ": ";
    const size_t remaining = static_cast<size_t>(end - cursor);
    if (remaining < ZGI_ROW_LENGTH_SIZE) {
      // The line stays open on standard output, as the row has no length.
      QRVOutText(line);
      QRVErrLine("Unexpected end of ZGI while reading row length.");
      return;
    }
    const size_t length = ZGI_ROW_LENGTH_SIZE + ((static_cast<size_t>(cursor[0]) << 8) | cursor[1]);
    // A row that claims more bytes than are left shows what is there.
    size_t shown = length;
    if (length > remaining) {
      shown = remaining;
      ranPastEnd = true;
    }
    AppendHexBytes(line, cursor, static_cast<int32_t>(shown));
    QRVOutLine(line);
    cursor += shown;
  }

  if (ranPastEnd) {
    QRVErrLine("Warning! Read past the end of the ZGI data!");
    QRVErrLine("Could be an internal program error or a bad ZGI?");
  }
}
