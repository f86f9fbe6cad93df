// Resource type detection: the known type codes, the four-byte signatures
// that identify them, and the choice between a file's signature and its
// name's extension.
#include <cstring>

#include "archive.h"
#include "file_io.h"
#include "output.h"
#include "textutil.h"

const char QRV_AIF_TYPE[4] = "AIF";
const char QRV_LVL_TYPE[4] = "LVL";
const char QRV_LVS_TYPE[4] = "LVS";
const char QRV_MLT_TYPE[4] = "MLT";
const char QRV_MSK_TYPE[4] = "MSK";
const char QRV_SID_TYPE[4] = "SID";
const char QRV_SSA_TYPE[4] = "SSA";
const char QRV_TSD_TYPE[4] = "TSD";
const char QRV_XMV_TYPE[4] = "XMV";
const char QRV_ZGI_TYPE[4] = "ZGI";
// RDT, SDT and XUI resources share one signature.
const char QRV_UNCERTAIN_TYPE[4] = "***";

namespace {

constexpr size_t kTypeSize = 4;
constexpr size_t kTypeChars = 3;
constexpr size_t kSignatureSize = 4;
constexpr char kExtensionMark = '.';

struct Signature {
  uint32_t value;  // the file's first four bytes, the first most significant
  const char* type;
};

const Signature kSignatures[] = {
    {0x01027ED7, QRV_TSD_TYPE}, {0x01047ED1, QRV_SSA_TYPE}, {0x01017ED4, QRV_UNCERTAIN_TYPE},
    {0x0B1C7EC3, QRV_LVS_TYPE}, {0x161C7EDE, QRV_MLT_TYPE}, {0x171C7EDF, QRV_MLT_TYPE},
    {0x171B7ED8, QRV_LVL_TYPE}, {0xD87E1B17, QRV_LVL_TYPE}, {0x464F524D, QRV_AIF_TYPE},
    {0xA57E7001, QRV_ZGI_TYPE}, {0xBA7E6D03, QRV_XMV_TYPE}, {0xBB7E6E01, QRV_SID_TYPE},
    {0xBF7E6B00, QRV_MSK_TYPE},
};

uint32_t BigEndianValue(const unsigned char* bytes) {
  return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
         (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// Reads the first bytes of the file at `path`; how many were read.
size_t ReadFirstBytes(const std::string& path, unsigned char* bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  // Unbuffered: four bytes are read, not a whole buffer's worth.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const size_t count = std::fread(bytes, 1, kSignatureSize, file);
  std::fclose(file);
  return count;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An extension with its %XX escapes turned back into bytes: extraction
// writes type-code bytes that cannot stand in a file name that way (the
// uncertain type *** as %2A%2A%2A), and packing takes them back.
std::string DecodeEscapes(const std::string& extension) {
  std::string decoded;
  for (size_t i = 0; i < extension.size(); ++i) {
    if (extension[i] == '%' && i + 2 < extension.size() && HexValue(extension[i + 1]) >= 0 &&
        HexValue(extension[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(extension[i + 1]) * 16 + HexValue(extension[i + 2]));
      i += 2;
    } else {
      decoded += extension[i];
    }
  }
  return decoded;
}

}  // namespace

bool QRVDetermineResourceType(uint32_t value, char* type) {
  for (const Signature& signature : kSignatures) {
    if (signature.value == value) {
      std::memcpy(type, signature.type, kTypeSize);
      return true;
    }
  }
  return false;
}

bool QRVTypeEvidence::Decided(char type[4]) const {
  if (certain) {
    std::memcpy(type, signatureType, kTypeSize);
    return true;
  }
  if (hasExtension) {
    std::memcpy(type, extensionType, kTypeSize);
    return true;
  }
  return false;
}

bool QRVTypeEvidence::Conflict() const {
  return certain && hasExtension && std::memcmp(extensionType, signatureType, kTypeSize) != 0;
}

QRVTypeEvidence QRVExamineResourceType(const std::string& path, const unsigned char* first,
                                       size_t count) {
  QRVTypeEvidence evidence;
  const size_t mark = path.rfind(kExtensionMark);
  evidence.hasExtension = mark != std::string::npos && mark + 1 < path.size();
  if (evidence.hasExtension) {
    evidence.extension = path.substr(mark + 1);
    const std::string upper = strtoupper(DecodeEscapes(evidence.extension).substr(0, kTypeChars));
    std::memcpy(evidence.extensionType, upper.data(), upper.size());
  }
  if (count >= kSignatureSize) QRVDetermineResourceType(BigEndianValue(first), evidence.signatureType);
  evidence.certain = evidence.signatureType[0] != '\0' &&
                     std::strncmp(evidence.signatureType, QRV_UNCERTAIN_TYPE, kTypeSize) != 0;
  return evidence;
}

namespace {

// The decision with its warnings.
bool Decide(const std::string& path, const QRVTypeEvidence& evidence, char* type) {
  if (evidence.Conflict()) {
    const std::string code = QRVTypeText(evidence.signatureType);
    QRVErrLine("Warning: file " + path + " has extension '" + evidence.extension +
               "' but appears to be an " + code + " resource.");
    QRVErrLine("Using resource type " + code + " for file " + path);
  }
  if (evidence.Decided(type)) return true;
  if (evidence.signatureType[0] != '\0') {
    QRVErrLine("Warning: File " + path + " appears to be an RDT, SDT, or XUI resource,");
    QRVErrLine("but I was unable to determine which one for sure.");
  }
  return false;
}

}  // namespace

bool QRVDetermineResourceFileType(const std::string& path, char* type) {
  unsigned char bytes[kSignatureSize];
  const size_t count = ReadFirstBytes(path, bytes);
  return Decide(path, QRVExamineResourceType(path, bytes, count), type);
}

bool QRVDetermineResourceStreamType(FILE* in, const std::string& path, char* type) {
  // Read where the stream is not: its position stays at the start.
  unsigned char bytes[kSignatureSize];
  const int fd = fileno(in);
  const ssize_t count = fd >= 0 ? QRVReadAt(fd, bytes, kSignatureSize, 0) : -1;
  return Decide(path, QRVExamineResourceType(path, bytes, count > 0 ? size_t(count) : 0), type);
}
