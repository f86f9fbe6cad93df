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

QRVEditConversion Convert(const QRVEditOperation& op,
                          const std::function<bool(std::string&)>* replaced, uint64_t maxPixels,
                          bool raw, std::string& data) {
  const auto isZGI = [](const char type[4]) { return std::memcmp(type, QRV_ZGI_TYPE, 4) == 0; };
  if (!isZGI(op.type) || op.dataFd < 0) return QRVEditConversion::kAsGiven;
  unsigned char first[kFirstBytes];
  const ssize_t got = QRVReadAt(op.dataFd, first, sizeof first, 0);
  const size_t count = got > 0 ? static_cast<size_t>(got) : 0;
  // A ZGI file, told by the signature type detection knows.
  const QRVTypeEvidence evidence = QRVExamineResourceType(op.dataName, first, count);
  if (evidence.certain && isZGI(evidence.signatureType))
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

  FILE* stream = QRVStreamOnDuplicate(op.dataFd);
  if (stream == nullptr) {
    QRVErrLine("Could not read input file " + op.dataName);
    return QRVEditConversion::kRefused;
  }
  std::rewind(stream);
  RGBA_Pixmap8 image;
  const bool read = ZGIReadPixmapFromImageFile(stream, op.dataName.c_str(), image, maxPixels);
  std::fclose(stream);
  if (!read) return QRVEditConversion::kRefused;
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
