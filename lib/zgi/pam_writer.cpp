// Writing a pixmap as one RGBA PAM image.
#include <string>

#include "output.h"
#include "zgi.h"

// Builds a header for a 4-channel, 8-bit RGBA image, with the comment on its own '#' line just
// before ENDHDR.
std::string ZGIPAMHeader(int width, int height, const char* comment) {
  std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " +
                       std::to_string(height) +
                       "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n# ";
  // Only the comment's bytes, from here on, are scanned for line breaks, so the header's own line
  // ends stay; "a\nb" becomes "# a b".
  const size_t commentStart = header.size();
  header += comment;
  // A line break in the comment would end the header line early.
  for (size_t i = commentStart; i < header.size(); ++i)
    if (header[i] == '\r' || header[i] == '\n') header[i] = ' ';
  header += "\nENDHDR\n";
  return header;
}

bool ZGIWritePixmapToPAMFile(FILE* stream, const RGBA_Pixmap8& pixmap, const char* comment) {
  const std::string header = ZGIPAMHeader(pixmap.width, pixmap.height, comment);
  const bool headerWritten = QRVWriteBytes(stream, header.data(), header.size()) == header.size();
  const bool pixelsWritten = QRVWriteBytes(stream, pixmap.pixels, pixmap.pixelBytes) == pixmap.pixelBytes;
  // Both writes are tried even when the header fails; a short count from either gives one error
  // line, naming the comment, and false.
  if (!headerWritten || !pixelsWritten) {
    QRVErrLine(std::string("Error writing PAM file for ") + comment);
    return false;
  }
  return true;
}
