// Reading a Netpbm PAM (P7) or binary PPM (P6) image into an RGBA pixmap.
// Every header value is checked before it is used, a picture past the pixel
// budget is refused from its header, and the pixel data are read as they
// arrive, so a header that promises more than the file holds costs no more
// memory than the bytes actually present.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "output.h"
#include "zgi.h"

namespace {

constexpr int kMaxDimension = 32767;
constexpr unsigned kSupportedMaxval = 255;
constexpr size_t kMaxHeaderLine = 1024;
// A header number is read up to this many digits; longer ones are too large
// for any field.
constexpr size_t kMaxDigits = 9;
// Shown of a header text in a message.
constexpr size_t kMaxShownText = 24;
constexpr size_t kReadChunk = 1 << 20;

struct TupleType {
  const char* name;
  unsigned depth;
};
constexpr TupleType kTupleTypes[] = {
    {"RGB_ALPHA", 4}, {"RGB", 3}, {"GRAYSCALE", 1}, {"GRAYSCALE_ALPHA", 2}};

struct Header {
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
};

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A header text fit for a message: printable ASCII, cut short.
std::string Shown(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (shown.size() == kMaxShownText) return shown + "...";
    shown.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return shown;
}

class Reader {
 public:
  Reader(FILE* file, const char* name, uint64_t maxPixels)
      : file_(file), name_(name), maxPixels_(maxPixels) {}

  bool Read(RGBA_Pixmap8& pixmap);

 private:
  bool Fail(const std::string& problem) {
    QRVErrLine("Error reading image file " + name_ + ": " + problem + ".");
    return false;
  }
  bool ReadPAMHeader(Header& header);
  bool ReadPPMHeader(Header& header);
  bool PPMNumber(const char* what, unsigned& value);
  bool CheckDimension(const char* what, unsigned value);
  bool ReadPixels(const Header& header, RGBA_Pixmap8& pixmap);

  FILE* file_;
  std::string name_;
  uint64_t maxPixels_;
};

// A decimal number of at most kMaxDigits digits and nothing else; false for
// anything else (a longer number counts as too large, UINT32_MAX).
bool ParseNumber(const std::string& text, unsigned& value) {
  if (text.empty()) return false;
  unsigned long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  if (text.size() > kMaxDigits) {
    value = UINT32_MAX;
    return true;
  }
  for (char c : text) v = v * 10 + static_cast<unsigned>(c - '0');
  value = static_cast<unsigned>(v);
  return true;
}

// A number as read, for a message.
std::string NumberText(unsigned value) {
  return value == UINT32_MAX ? std::string("beyond 999999999") : std::to_string(value);
}

bool Reader::CheckDimension(const char* what, unsigned value) {
  if (value >= 1 && value <= static_cast<unsigned>(kMaxDimension)) return true;
  return Fail(std::string(what) + " " + NumberText(value) + " is out of range (1 to 32767)");
}

bool Reader::ReadPAMHeader(Header& header) {
  // The rest of the magic number's line must be empty.
  std::string line;
  bool sawWidth = false, sawHeight = false, sawDepth = false, sawMaxval = false;
  unsigned maxval = 0;
  std::string tupleType;
  bool firstLine = true;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::getc(file_)) != EOF && c != '\n') {
      if (line.size() == kMaxHeaderLine) return Fail("PAM header line longer than 1024 bytes");
      line.push_back(static_cast<char>(c));
    }
    if (c == EOF && line.empty()) return Fail("PAM header ends before ENDHDR");
    size_t start = 0;
    while (start < line.size() && IsSpace(line[start])) ++start;
    size_t end = line.size();
    while (end > start && IsSpace(line[end - 1])) --end;
    const std::string text = line.substr(start, end - start);
    if (firstLine) {
      firstLine = false;
      if (!text.empty()) return Fail("not a PAM (P7) or PPM (P6) image");
      continue;
    }
    if (text.empty() || text[0] == '#') {
      if (c == EOF) return Fail("PAM header ends before ENDHDR");
      continue;
    }
    size_t split = 0;
    while (split < text.size() && !IsSpace(text[split])) ++split;
    const std::string keyword = text.substr(0, split);
    size_t valueStart = split;
    while (valueStart < text.size() && IsSpace(text[valueStart])) ++valueStart;
    const std::string value = text.substr(valueStart);

    if (keyword == "ENDHDR") break;
    if (c == EOF) return Fail("PAM header ends before ENDHDR");
    if (keyword == "TUPLTYPE") {
      // Repeated TUPLTYPE lines add words to the type.
      if (!tupleType.empty()) tupleType += " ";
      tupleType += value;
      continue;
    }
    unsigned* field = nullptr;
    bool* seen = nullptr;
    if (keyword == "WIDTH") {
      field = &header.width;
      seen = &sawWidth;
    } else if (keyword == "HEIGHT") {
      field = &header.height;
      seen = &sawHeight;
    } else if (keyword == "DEPTH") {
      field = &header.depth;
      seen = &sawDepth;
    } else if (keyword == "MAXVAL") {
      field = &maxval;
      seen = &sawMaxval;
    } else {
      return Fail("unknown PAM header keyword \"" + Shown(keyword) + "\"");
    }
    if (*seen) return Fail("PAM header gives " + keyword + " twice");
    if (!ParseNumber(value, *field))
      return Fail(keyword + " \"" + Shown(value) + "\" is not a number");
    *seen = true;
  }

  if (!sawWidth) return Fail("PAM header has no WIDTH");
  if (!sawHeight) return Fail("PAM header has no HEIGHT");
  if (!sawDepth) return Fail("PAM header has no DEPTH");
  if (!sawMaxval) return Fail("PAM header has no MAXVAL");
  if (tupleType.empty()) return Fail("PAM header has no TUPLTYPE");
  if (!CheckDimension("WIDTH", header.width) || !CheckDimension("HEIGHT", header.height))
    return false;
  if (maxval != kSupportedMaxval)
    return Fail("MAXVAL " + NumberText(maxval) + " is not supported (only 255)");
  for (const TupleType& type : kTupleTypes) {
    if (tupleType != type.name) continue;
    if (header.depth != type.depth)
      return Fail("DEPTH " + NumberText(header.depth) + " does not match TUPLTYPE " + type.name +
                  " (DEPTH " + std::to_string(type.depth) + ")");
    return true;
  }
  return Fail("TUPLTYPE \"" + Shown(tupleType) +
              "\" is not supported (RGB_ALPHA, RGB, GRAYSCALE or GRAYSCALE_ALPHA)");
}

// One number of a PPM header, after white space and comments.
bool Reader::PPMNumber(const char* what, unsigned& value) {
  int c = std::getc(file_);
  for (;;) {
    if (c == '#') {
      while (c != EOF && c != '\n' && c != '\r') c = std::getc(file_);
    } else if (c != EOF && IsSpace(c)) {
      c = std::getc(file_);
    } else {
      break;
    }
  }
  std::string digits;
  while (c >= '0' && c <= '9') {
    if (digits.size() <= kMaxDigits) digits.push_back(static_cast<char>(c));
    c = std::getc(file_);
  }
  if (digits.empty()) {
    if (c == EOF) return Fail(std::string("PPM header ends before its ") + what);
    return Fail(std::string("PPM ") + what + " is not a number");
  }
  // One white-space character ends each number (a comment counts as one,
  // up to its line end); after the maxval it is the last byte before the
  // raster.
  if (c == '#')
    while (c != EOF && c != '\n' && c != '\r') c = std::getc(file_);
  if (c == EOF) return Fail(std::string("PPM header ends after its ") + what);
  if (!IsSpace(c)) return Fail(std::string("PPM ") + what + " is not followed by white space");
  ParseNumber(digits, value);
  return true;
}

bool Reader::ReadPPMHeader(Header& header) {
  unsigned maxval = 0;
  if (!PPMNumber("width", header.width) || !PPMNumber("height", header.height) ||
      !PPMNumber("maxval", maxval))
    return false;
  if (!CheckDimension("width", header.width) || !CheckDimension("height", header.height))
    return false;
  if (maxval != kSupportedMaxval)
    return Fail("maxval " + NumberText(maxval) + " is not supported (only 255)");
  header.depth = 3;
  return true;
}

// Reads the raster into a buffer that grows with the data that arrive, then
// widens it in place to RGBA, from the last pixel backwards.
bool Reader::ReadPixels(const Header& header, RGBA_Pixmap8& pixmap) {
  const uint64_t pixels = static_cast<uint64_t>(header.width) * header.height;
  const uint64_t wanted = pixels * header.depth;
  const uint64_t rgbaBytes = pixels * ZGI_RGBA_SIZE;
  if (rgbaBytes > SIZE_MAX || rgbaBytes > UINT32_MAX)
    return Fail("too many pixels (" + std::to_string(header.width) + " x " +
                std::to_string(header.height) + ")");

  uint8_t* buffer = nullptr;
  uint64_t capacity = 0;
  uint64_t have = 0;
  while (have < wanted) {
    if (have == capacity) {
      uint64_t grown = capacity == 0 ? kReadChunk : capacity * 2;
      if (grown > wanted) grown = wanted;
      void* bigger = std::realloc(buffer, static_cast<size_t>(grown));
      if (bigger == nullptr) {
        std::free(buffer);
        return Fail("not enough memory for its pixels");
      }
      buffer = static_cast<uint8_t*>(bigger);
      capacity = grown;
    }
    const size_t got = std::fread(buffer + have, 1, static_cast<size_t>(capacity - have), file_);
    have += got;
    if (got == 0) break;
  }
  if (have < wanted) {
    const bool error = std::ferror(file_) != 0;
    std::free(buffer);
    if (error) return Fail("read error in the pixel data");
    return Fail("the pixel data end after " + std::to_string(have) + " of " +
                std::to_string(wanted) + " bytes");
  }

  // A zero-byte raster cannot occur (both dimensions are at least 1).
  void* widened = std::realloc(buffer, static_cast<size_t>(rgbaBytes));
  if (widened == nullptr) {
    std::free(buffer);
    return Fail("not enough memory for its pixels");
  }
  buffer = static_cast<uint8_t*>(widened);
  const unsigned depth = header.depth;
  if (depth != ZGI_RGBA_SIZE) {
    for (uint64_t i = pixels; i-- > 0;) {
      const uint8_t* in = buffer + i * depth;
      uint8_t rgba[ZGI_RGBA_SIZE];
      switch (depth) {
        case 1:
          rgba[0] = rgba[1] = rgba[2] = in[0];
          rgba[3] = 255;
          break;
        case 2:
          rgba[0] = rgba[1] = rgba[2] = in[0];
          rgba[3] = in[1];
          break;
        default:
          rgba[0] = in[0];
          rgba[1] = in[1];
          rgba[2] = in[2];
          rgba[3] = 255;
          break;
      }
      std::memcpy(buffer + i * ZGI_RGBA_SIZE, rgba, ZGI_RGBA_SIZE);
    }
  }

  // More data would be a second image, which is not encoded.
  if (std::getc(file_) != EOF)
    QRVErrLine("Warning: image file " + name_ +
               " holds more data after its first image; only that image is encoded.");

  pixmap = RGBA_Pixmap8();
  pixmap.width = static_cast<int16_t>(header.width);
  pixmap.height = static_cast<int16_t>(header.height);
  pixmap.pixels = buffer;
  pixmap.pixelBytes = static_cast<uint32_t>(rgbaBytes);
  return true;
}

bool Reader::Read(RGBA_Pixmap8& pixmap) {
  const int first = std::getc(file_);
  const int second = first == EOF ? EOF : std::getc(file_);
  Header header;
  if (first == 'P' && second == '7') {
    if (!ReadPAMHeader(header)) return false;
  } else if (first == 'P' && second == '6') {
    if (!ReadPPMHeader(header)) return false;
  } else if (first == EOF) {
    return Fail(std::ferror(file_) ? "read error" : "the file is empty");
  } else {
    return Fail("not a PAM (P7) or PPM (P6) image");
  }
  if (!ZGIWithinPixelBudget(header.width, header.height, maxPixels_, name_.c_str())) return false;
  return ReadPixels(header, pixmap);
}

}  // namespace

bool ZGIReadPixmapFromPAMFile(FILE* file, const char* name, RGBA_Pixmap8& pixmap,
                              uint64_t maxPixels) {
  return Reader(file, name, maxPixels).Read(pixmap);
}
