// Image files given for ZGI resources, encoded before they are stored.
#include "edit_pictures.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "file_io.h"
#include "output.h"
#include "zgi.h"

namespace {

constexpr size_t kFirstBytes = 8;  // a PNG signature's length, the longest looked at

bool IsNetpbm(const unsigned char* first, size_t count) {
  return count >= 2 && first[0] == 'P' && (first[1] == '6' || first[1] == '7');
}

// The replaced picture as the encoder's reference; false, with a line, when
// it cannot serve as one.
bool ReadReference(const std::function<bool(std::string&)>& replaced, const std::string& name,
                   uint64_t maxPixels, ZGIEncodeReference& reference) {
  std::string bytes;
  if (!replaced(bytes)) return false;
  ZGIPointers pointers;
  if (!ZGIReadResourceBytes(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                            pointers)) {
    QRVErrLine(name + " does not decode; it cannot serve as the reference.");
    return false;
  }
  const bool read = ZGIReadEncodeReference(pointers, name.c_str(), maxPixels, reference);
  ZGIRelease(pointers);
  return read;
}

bool IsZGIType(const char type[4]) { return std::memcmp(type, QRV_ZGI_TYPE, 4) == 0; }

// Reads the image file of `op` (PNG, PAM or PPM) into `image`; false, with
// the reader's line, when it does not decode.
bool ReadImage(const QRVEditOperation& op, uint64_t maxPixels, RGBA_Pixmap8& image) {
  FILE* stream = QRVStreamOnDuplicate(op.dataFd);
  if (stream == nullptr) {
    QRVErrLine("Could not read input file " + op.dataName);
    return false;
  }
  std::rewind(stream);
  const bool read = ZGIReadPixmapFromImageFile(stream, op.dataName.c_str(), image, maxPixels);
  std::fclose(stream);
  return read;
}

// True when `image` would be stored as a picture that shows what `held`
// shows: the same size and pixels (a fully transparent pixel whatever its
// colour), and the same offset once encoded, which takes held's offset, or
// the image's where held has none (an editor may drop the offset's chunk).
bool SamePicture(const RGBA_Pixmap8& image, const RGBA_Pixmap8& held) {
  if (image.width != held.width || image.height != held.height ||
      image.pixelBytes != held.pixelBytes || (held.offsetX == 0 && image.offsetX != 0))
    return false;
  for (uint32_t i = 0; i + 3 < image.pixelBytes; i += 4) {
    const uint8_t* p = image.pixels + i;
    const uint8_t* q = held.pixels + i;
    if (p[3] != q[3]) return false;
    if (p[3] != 0 && std::memcmp(p, q, 3) != 0) return false;
  }
  return true;
}

QRVEditComparison Compare(const QRVEditOperation& op,
                          const std::function<bool(std::string&)>& current, uint64_t maxPixels) {
  if (!IsZGIType(op.type) || op.dataFd < 0) return QRVEditComparison::kDifferent;
  unsigned char first[kFirstBytes];
  const ssize_t got = QRVReadAt(op.dataFd, first, sizeof first, 0);
  const size_t count = got > 0 ? static_cast<size_t>(got) : 0;
  if (!ZGIIsPNGSignature(first, count) && !IsNetpbm(first, count))
    return QRVEditComparison::kDifferent;
  std::string bytes;
  RGBA_Pixmap8 held;
  // A resource that does not decode shows nothing the file could equal.
  if (!current(bytes) ||
      !ZGIDecodeResource(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         QRVEditResourceName(op.type, op.id).c_str(), maxPixels, held))
    return QRVEditComparison::kDifferent;
  RGBA_Pixmap8 image;
  if (!ReadImage(op, maxPixels, image)) {
    ZGIReleasePixmap(held);
    return QRVEditComparison::kFailed;
  }
  const bool same = SamePicture(image, held);
  ZGIReleasePixmap(image);
  ZGIReleasePixmap(held);
  return same ? QRVEditComparison::kSame : QRVEditComparison::kDifferent;
}

QRVEditConversion Convert(const QRVEditOperation& op,
                          const std::function<bool(std::string&)>* replaced, uint64_t maxPixels,
                          bool raw, std::string& data) {
  if (!IsZGIType(op.type) || op.dataFd < 0) return QRVEditConversion::kAsGiven;
  unsigned char first[kFirstBytes];
  const ssize_t got = QRVReadAt(op.dataFd, first, sizeof first, 0);
  const size_t count = got > 0 ? static_cast<size_t>(got) : 0;
  // A ZGI file, told by the signature type detection knows.
  const QRVTypeEvidence evidence = QRVExamineResourceType(op.dataName, first, count);
  if (evidence.certain && IsZGIType(evidence.signatureType))
    return QRVEditConversion::kAsGiven;
  if (!ZGIIsPNGSignature(first, count) && !IsNetpbm(first, count)) {
    if (raw) return QRVEditConversion::kAsGiven;
    QRVErrLine("Input file " + op.dataName +
               " is neither a ZGI picture nor a PNG, PAM or PPM image; a ZGI resource takes "
               "it only as raw bytes (-raw).");
    return QRVEditConversion::kRefused;
  }
  const std::string resource = QRVEditResourceName(op.type, op.id);
  ZGIEncodeReference reference;
  if (replaced != nullptr && !ReadReference(*replaced, resource, maxPixels, reference))
    return QRVEditConversion::kRefused;

  RGBA_Pixmap8 image;
  if (!ReadImage(op, maxPixels, image)) return QRVEditConversion::kRefused;
  ZGIEncodeStats stats;
  const bool encoded =
      ZGIEncodePixmap(image, replaced != nullptr ? &reference : nullptr, data, stats);
  if (encoded && replaced != nullptr)
    ZGIWarnAboutReference(op.dataName.c_str(), image, reference, stats);
  if (encoded && stats.reduced)
    QRVErrLine(QRVFormat("Warning: %s has %u colors; reduced to %u without dithering.",
                         op.dataName.c_str(), static_cast<unsigned>(stats.colorCount),
                         static_cast<unsigned>(stats.paletteCount)));
  ZGIReleasePixmap(image);
  return encoded ? QRVEditConversion::kConverted : QRVEditConversion::kRefused;
}

}  // namespace

QRVEditConvert QRVEditPictureConversion(uint64_t maxPixels, bool raw) {
  return [maxPixels, raw](const QRVEditOperation& op,
                          const std::function<bool(std::string&)>* replaced, std::string& data) {
    return Convert(op, replaced, maxPixels, raw, data);
  };
}

QRVEditSame QRVEditPictureComparison(uint64_t maxPixels) {
  return [maxPixels](const QRVEditOperation& op,
                     const std::function<bool(std::string&)>& current) {
    return Compare(op, current, maxPixels);
  };
}
