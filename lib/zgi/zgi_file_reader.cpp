// Loading a ZGI resource file into memory and converting its headers to host
// byte order.
#include <cstdint>
#include <cstdlib>

#include "byteorder.h"
#include "file_map.h"
#include "large_buffer.h"
#include "output.h"
#include "zgi.h"

namespace {

// Files of this size or more are viewed rather than read.
constexpr uint32_t kViewedBytes = uint32_t{1} << 20;

// The header fields that are converted in place, in the order they are
// converted.
void SwapFileHeader(unsigned char* buffer) {
  Swap4Bytes(false, buffer + ZGI_SIGNATURE_OFFSET);
  Swap2Bytes(false, buffer + ZGI_IMAGE_COUNT_OFFSET);
  Swap4Bytes(false, buffer + ZGI_IMAGE_OFFSET_OFFSET);
  Swap4Bytes(false, buffer + ZGI_FILE_HEADER_WORD_OFFSET);
}

void SwapImageHeader(unsigned char* image) {
  Swap2Bytes(false, image + ZGI_WIDTH_OFFSET);
  Swap2Bytes(false, image + ZGI_HEIGHT_OFFSET);
  Swap2Bytes(false, image + ZGI_OFFSET_X_OFFSET);
  Swap2Bytes(false, image + ZGI_OFFSET_Y_OFFSET);
  Swap4Bytes(false, image + ZGI_IMAGE_HEADER_WORD_OFFSET);
}

// Writes bytes of a file view over with themselves, which makes them the
// process's own copy: header fields checked here cannot change afterwards
// with the file on disk. (A byte-order swap writes them too, but not on a
// host of the file's order.)
void Own(unsigned char* bytes, size_t count) {
  volatile unsigned char* at = bytes;
  for (size_t i = 0; i < count; ++i) at[i] = at[i];
}

// Frees a buffer as ZGIReadFile got it.
void ReleaseBuffer(unsigned char* buffer, uint32_t size, bool mapped) {
  if (mapped) QRVUnmapFile(buffer, size);
  else std::free(buffer);
}

}  // namespace

bool ZGIReadFile(FILE* file, ZGIPointers& pointers) {
  if (std::fseek(file, 0, SEEK_END) != 0) {
    QRVErrLine("Error seeking to end of ZGI file.");
    return false;
  }
  const long length = std::ftell(file);
  if (length <= 0) {
    QRVErrLine("Error finding file length (ZGI file may be empty).");
    return false;
  }
  // The headers must be there before anything in them is looked at, and the
  // length must fit the 32-bit size the resource is addressed with.
  if (static_cast<unsigned long>(length) < ZGI_FILE_HEADER_SIZE) {
    QRVErrLine("ZGI file is too short for its 16-byte file header.");
    return false;
  }
  if (static_cast<unsigned long>(length) > UINT32_MAX) {
    QRVErrLine("ZGI file is too large (over 4294967295 bytes).");
    return false;
  }
  const uint32_t size = static_cast<uint32_t>(length);
  std::fseek(file, 0, SEEK_SET);

  // A large file on disk is viewed where the system can: its pages come
  // from the system's cache as the decoder reaches them, where a copy would
  // fault in fresh memory 4 KiB at a time, which costs as much as decoding.
  // Smaller files, and streams that are no file, are read: the allocator
  // hands the memory of one file to the next, already faulted in, where each
  // view would fault in pages of its own (on 200 files of 270 KiB, reading
  // takes 30% less time than viewing).
  unsigned char* buffer =
      static_cast<unsigned char*>(size >= kViewedBytes ? QRVMapFilePrivately(file, size) : nullptr);
  const bool mapped = buffer != nullptr;
  if (mapped) {
    Own(buffer, ZGI_FILE_HEADER_SIZE);
  } else {
    buffer = static_cast<unsigned char*>(QRVAllocateLargeZeroed(size));
    if (buffer == nullptr) {
      QRVErrLine("Memory allocation error while reading ZGI file.");
      return false;
    }
    if (std::fread(buffer, 1, size, file) != size) {
      QRVErrLine("Error reading ZGI file.");
      std::free(buffer);
      return false;
    }
  }

  SwapFileHeader(buffer);
  const char* problem = nullptr;
  const uint32_t imageOffset = ZGIReadUInt32(buffer + ZGI_IMAGE_OFFSET_OFFSET);
  if (ZGIReadUInt32(buffer + ZGI_SIGNATURE_OFFSET) != ZGI_SIGNATURE)
    problem = "File is not an ZGI resource (signature is invalid).";
  else if (imageOffset >= size)
    problem = "ZGI file has an invalid byte offset for image data.";
  else if (imageOffset < ZGI_PALETTE_OFFSET)
    problem = "ZGI file has its image data offset inside the 16-byte file header.";
  else if (size - imageOffset < ZGI_IMAGE_HEADER_SIZE)
    problem = "ZGI file is too short for its 20-byte image header.";
  if (problem != nullptr) {
    QRVErrLine(problem);
    ReleaseBuffer(buffer, size, mapped);
    return false;
  }
  if (mapped) Own(buffer + imageOffset, ZGI_IMAGE_HEADER_SIZE);

  pointers.buffer = buffer;
  pointers.bufferSize = size;
  pointers.mapped = mapped;
  pointers.palette = buffer + ZGI_PALETTE_OFFSET;
  pointers.image = buffer + imageOffset;
  pointers.colorCount = (imageOffset - ZGI_PALETTE_OFFSET) / ZGI_COLOR_ENTRY_SIZE;
  pointers.rows = pointers.image + ZGI_IMAGE_HEADER_SIZE;
  SwapImageHeader(pointers.image);
  return true;
}

void ZGIRelease(ZGIPointers& pointers) {
  ReleaseBuffer(pointers.buffer, pointers.bufferSize, pointers.mapped);
  pointers = ZGIPointers();
}
