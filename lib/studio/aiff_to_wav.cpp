// Uncompressed PCM AIFF to WAV, so that a browser can play the sound: the
// same samples, big-endian to little-endian, 8-bit samples from signed to
// unsigned. Every size read from the file is checked against the bytes
// present before it is used.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "sound.h"

namespace {

constexpr size_t kChunkHeaderSize = 8;  // four-byte ID, 32-bit size
constexpr size_t kFormTypeSize = 4;
constexpr size_t kCommonSize = 18;  // channels, frames, sample size, 80-bit rate
constexpr size_t kSoundHeaderSize = 8;  // offset, block size
constexpr size_t kCommonFramesOffset = 2;
constexpr size_t kCommonSampleSizeOffset = 6;
constexpr size_t kCommonRateOffset = 8;
constexpr int kMaxSampleBits = 32;
constexpr int kBitsPerByte = 8;
constexpr int kExtendedExponentBias = 16383;
constexpr int kExtendedMantissaBits = 63;
constexpr unsigned kExtendedExponentMask = 0x7FFF;
constexpr unsigned kExtendedSignBit = 0x8000;
constexpr uint32_t kEightBitOffset = 0x80;
// RIFF size field counts everything after itself: "WAVE", the fmt chunk
// (8 + 16 bytes) and the data chunk's header.
constexpr uint32_t kWAVHeaderSize = 44;
constexpr uint32_t kRIFFSizeBase = kWAVHeaderSize - 8;
constexpr uint32_t kFmtChunkSize = 16;
constexpr uint16_t kWAVFormatPCM = 1;

uint32_t BE16(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 8 |
         static_cast<unsigned char>(b[at + 1]);
}
uint32_t BE32(std::string_view b, size_t at) {
  return BE16(b, at) << 16 | BE16(b, at + 2);
}
void PutLE16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}
void PutLE32(std::string& out, uint32_t value) {
  PutLE16(out, value & 0xFFFF);
  PutLE16(out, value >> 16);
}

// The 80-bit extended sample rate as a whole number of hertz; 0 when it is
// not a positive number that fits 32 bits.
uint32_t ExtendedRate(std::string_view b, size_t at) {
  const uint32_t signAndExponent = BE16(b, at);
  if (signAndExponent & kExtendedSignBit) return 0;
  const int exponent = static_cast<int>(signAndExponent & kExtendedExponentMask) -
                       kExtendedExponentBias;
  if (exponent < 0 || exponent > 31) return 0;
  const uint64_t mantissa = static_cast<uint64_t>(BE32(b, at + 2)) << 32 | BE32(b, at + 6);
  return static_cast<uint32_t>(mantissa >> (kExtendedMantissaBits - exponent));
}

}  // namespace

bool AIFFToWAV(std::string_view aiff, std::string& wav) {
  if (aiff.size() < kChunkHeaderSize + kFormTypeSize || aiff.substr(0, 4) != "FORM" ||
      aiff.substr(kChunkHeaderSize, kFormTypeSize) != "AIFF")
    return false;
  // The chunks inside the form, as far as the form and the file both reach.
  const size_t formEnd = std::min<uint64_t>(aiff.size(), uint64_t{BE32(aiff, 4)} + kChunkHeaderSize);
  size_t at = kChunkHeaderSize + kFormTypeSize;
  bool haveCommon = false;
  uint32_t channels = 0, frames = 0, sampleBits = 0, rate = 0;
  // A sound of no frames may leave out its sound chunk.
  std::string_view sound;
  // A form whose size does not cover its type holds no chunk at all.
  while (at <= formEnd && formEnd - at >= kChunkHeaderSize) {
    const std::string_view id = aiff.substr(at, 4);
    const uint64_t size = BE32(aiff, at + 4);
    const size_t body = at + kChunkHeaderSize;
    if (size > formEnd - body) return false;
    if (id == "COMM") {
      if (size < kCommonSize) return false;
      channels = BE16(aiff, body);
      frames = BE32(aiff, body + kCommonFramesOffset);
      sampleBits = BE16(aiff, body + kCommonSampleSizeOffset);
      rate = ExtendedRate(aiff, body + kCommonRateOffset);
      haveCommon = true;
    } else if (id == "SSND") {
      if (size < kSoundHeaderSize) return false;
      const uint32_t offset = BE32(aiff, body);
      if (offset > size - kSoundHeaderSize) return false;
      sound = aiff.substr(body + kSoundHeaderSize + offset, size - kSoundHeaderSize - offset);
    }
    // Chunks are padded to an even length.
    const uint64_t next = body + size + (size & 1);
    if (next > formEnd) break;
    at = static_cast<size_t>(next);
  }
  if (!haveCommon || channels == 0 || sampleBits == 0 ||
      sampleBits > kMaxSampleBits || rate == 0)
    return false;
  const uint32_t sampleBytes = (sampleBits + kBitsPerByte - 1) / kBitsPerByte;
  const uint64_t frameBytes = uint64_t{channels} * sampleBytes;
  const uint64_t dataBytes = frameBytes * frames;
  const uint64_t byteRate = frameBytes * rate;
  if (dataBytes > sound.size() || dataBytes > UINT32_MAX - kWAVHeaderSize ||
      frameBytes > UINT16_MAX || byteRate > UINT32_MAX)
    return false;

  std::string out;
  out.reserve(kWAVHeaderSize + dataBytes);
  out += "RIFF";
  PutLE32(out, static_cast<uint32_t>(kRIFFSizeBase + dataBytes));
  out += "WAVEfmt ";
  PutLE32(out, kFmtChunkSize);
  PutLE16(out, kWAVFormatPCM);
  PutLE16(out, channels);
  PutLE32(out, rate);
  PutLE32(out, static_cast<uint32_t>(byteRate));
  PutLE16(out, static_cast<uint32_t>(frameBytes));
  PutLE16(out, sampleBytes * kBitsPerByte);
  out += "data";
  PutLE32(out, static_cast<uint32_t>(dataBytes));
  for (uint64_t s = 0; s < dataBytes; s += sampleBytes) {
    if (sampleBytes == 1) {
      out += static_cast<char>(static_cast<unsigned char>(sound[s]) ^ kEightBitOffset);
    } else {
      for (uint32_t k = sampleBytes; k-- > 0;) out += sound[s + k];
    }
  }
  wav.swap(out);
  return true;
}

const char kNotPlayableSound[] = "Not an uncompressed PCM AIFF sound; it cannot be played here.";
