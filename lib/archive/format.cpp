// The constant blocks of the archive's fixed headers.
#include "archive.h"

const unsigned char QRV_HEADER_CONSTANTS[QRV_HEADER_CONSTANTS_SIZE] = {0x01};

const char FQS_HEADER_STRING[FQS_HEADER_STRING_SIZE + 1] =
    "FQS Format Resource File\r\n";

// Bytes 26 to 43 of the FQS header: 0x1A at header offset 31.
const unsigned char FQS_HEADER_CONSTANTS[FQS_HEADER_CONSTANTS_SIZE] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x1A};

std::string QRVTypeText(const char type[4]) {
  size_t length = 0;
  while (length < 4 && type[length] != '\0') ++length;
  return std::string(type, length);
}
