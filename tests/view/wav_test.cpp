// AIFF to WAV: the WAV header from the AIFF's common chunk, samples turned
// to little-endian (8-bit ones to unsigned), and every damaged or
// unsupported file refused without reading past its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "archive_builder.h"
#include "files.h"
#include "view.h"

namespace {

// An 80-bit extended number holding a whole sample rate.
std::string ExtendedRate(uint32_t rate) {
  int exponent = 31;
  while (!(rate >> exponent & 1)) --exponent;
  std::string out;
  PutBE16(out, static_cast<uint16_t>(16383 + exponent));
  const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - exponent);
  PutBE32(out, static_cast<uint32_t>(mantissa >> 32));
  PutBE32(out, static_cast<uint32_t>(mantissa));
  return out;
}

std::string Chunk(const std::string& id, const std::string& body) {
  std::string out = id;
  PutBE32(out, static_cast<uint32_t>(body.size()));
  out += body;
  if (body.size() & 1) out += '\0';
  return out;
}

std::string Common(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate) {
  std::string body;
  PutBE16(body, channels);
  PutBE32(body, frames);
  PutBE16(body, bits);
  return Chunk("COMM", body + ExtendedRate(rate));
}

std::string Sound(const std::string& samples, uint32_t offset = 0) {
  std::string body;
  PutBE32(body, offset);
  PutBE32(body, 0);
  return Chunk("SSND", body + std::string(offset, 'x') + samples);
}

std::string Form(const std::string& chunks, const std::string& type = "AIFF") {
  std::string out = "FORM";
  PutBE32(out, static_cast<uint32_t>(4 + chunks.size()));
  return out + type + chunks;
}

std::string WAVHeader(uint16_t channels, uint32_t rate, uint16_t sampleBytes, uint32_t dataBytes) {
  std::string out = "RIFF";
  PutLE32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  PutLE32(out, 16);
  PutLE16(out, 1);
  PutLE16(out, channels);
  PutLE32(out, rate);
  PutLE32(out, rate * channels * sampleBytes);
  PutLE16(out, channels * sampleBytes);
  PutLE16(out, sampleBytes * 8);
  out += "data";
  PutLE32(out, dataBytes);
  return out;
}

}  // namespace

TEST(AIFFToWAVTest, SixteenBitStereoSwapsEverySample) {
  // Chunks in either order, an unknown odd-length chunk (padded) between
  // them, and sound data after an offset and beyond the frames counted.
  const std::string samples = Bytes({0x12, 0x34, 0xAB, 0xCD, 0x80, 0x00, 0x7F, 0xFF});
  for (const std::string& chunks :
       {Common(2, 2, 16, 44100) + Chunk("NAME", "odd") + Sound(samples + "zz", 3),
        Sound(samples, 0) + Common(2, 2, 16, 44100)}) {
    std::string wav = "unchanged";
    ASSERT_TRUE(AIFFToWAV(Form(chunks), wav));
    EXPECT_EQ(Hex(wav), Hex(WAVHeader(2, 44100, 2, 8) +
                            Bytes({0x34, 0x12, 0xCD, 0xAB, 0x00, 0x80, 0xFF, 0x7F})));
  }
}

TEST(AIFFToWAVTest, SampleSizesFromEightToThirtyTwoBits) {
  std::string wav;
  // 8-bit samples are signed in AIFF and unsigned in WAV.
  ASSERT_TRUE(AIFFToWAV(Form(Common(1, 4, 8, 8000) + Sound(Bytes({0x00, 0x7F, 0x80, 0xFF}))), wav));
  EXPECT_EQ(Hex(wav), Hex(WAVHeader(1, 8000, 1, 4) + Bytes({0x80, 0xFF, 0x00, 0x7F})));
  // 12 bits take two bytes; 24 and 32 bits three and four, reversed.
  ASSERT_TRUE(AIFFToWAV(Form(Common(1, 1, 12, 22050) + Sound(Bytes({0xAB, 0xC0}))), wav));
  EXPECT_EQ(Hex(wav), Hex(WAVHeader(1, 22050, 2, 2) + Bytes({0xC0, 0xAB})));
  ASSERT_TRUE(AIFFToWAV(Form(Common(1, 1, 24, 48000) + Sound(Bytes({1, 2, 3}))), wav));
  EXPECT_EQ(Hex(wav), Hex(WAVHeader(1, 48000, 3, 3) + Bytes({3, 2, 1})));
  ASSERT_TRUE(AIFFToWAV(Form(Common(1, 1, 32, 96000) + Sound(Bytes({1, 2, 3, 4}))), wav));
  EXPECT_EQ(Hex(wav), Hex(WAVHeader(1, 96000, 4, 4) + Bytes({4, 3, 2, 1})));
  // No frames: a valid, silent WAV, with or without a sound chunk.
  ASSERT_TRUE(AIFFToWAV(Form(Common(1, 0, 16, 8000) + Sound("")), wav));
  EXPECT_EQ(Hex(wav), Hex(WAVHeader(1, 8000, 2, 0)));
  wav.clear();
  ASSERT_TRUE(AIFFToWAV(Form(Common(2, 0, 8, 8000)), wav));
  EXPECT_EQ(Hex(wav), Hex(WAVHeader(2, 8000, 1, 0)));
}

TEST(AIFFToWAVTest, DamagedAndUnsupportedFilesAreRefused) {
  const std::string common = Common(1, 2, 16, 8000);
  const std::string sound = Sound(Bytes({1, 2, 3, 4}));
  std::string oversizedChunk = Form(common + sound);
  std::string hugeOffset = Form(common + sound);
  const size_t soundBody = 12 + common.size() + 8;
  oversizedChunk.replace(16, 4, Bytes({0xFF, 0xFF, 0xFF, 0xF0}));  // COMM's size
  hugeOffset.replace(soundBody, 4, Bytes({0xFF, 0xFF, 0xFF, 0xF0}));
  std::string shortCommon;
  PutBE16(shortCommon, 1);
  // A form whose size does not even cover its type: nothing inside it is
  // read, not even the four bytes after it, which are no chunk header.
  const std::string tinyForm = "FORM" + Bytes({0, 0, 0, 0}) + "AIFF";
  const std::string tinyFormThenAnID = tinyForm + "COMM";
  const std::string tinyFormThenChunks = tinyForm + common + sound;
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"not a form", "RIFF" + Form(common + sound).substr(4)},
      {"compressed", Form(common + sound, "AIFC")},
      {"no common chunk", Form(sound)},
      {"frames but no sound chunk", Form(common)},
      {"common chunk too short", Form(Chunk("COMM", shortCommon) + sound)},
      {"fewer samples than frames", Form(Common(1, 3, 16, 8000) + sound)},
      {"no channels", Form(Common(0, 2, 16, 8000) + sound)},
      {"no sample size", Form(Common(1, 2, 0, 8000) + sound)},
      {"33-bit samples", Form(Common(1, 1, 33, 8000) + Sound(std::string(5, 'x')))},
      {"chunk larger than the file", oversizedChunk},
      {"sound offset past the chunk", hugeOffset},
      {"cut inside the sound chunk", Form(common + sound).substr(0, 12 + common.size() + 14)},
      {"form smaller than its type", tinyFormThenAnID},
      {"chunks past a form smaller than its type", tinyFormThenChunks},
  };
  for (const auto& c : cases) {
    std::string wav = "unchanged";
    EXPECT_FALSE(AIFFToWAV(c.file, wav)) << c.what;
    EXPECT_EQ(wav, "unchanged") << c.what;
  }
  // A rate that is zero, negative or beyond 32 bits.
  std::string badRate = Form(common + sound);
  for (const std::string& rate : {std::string(10, '\0'), "\xC0\x0B" + ExtendedRate(8000).substr(2),
                                  "\x40\x3F" + ExtendedRate(8000).substr(2)}) {
    badRate.replace(12 + 8 + 8, 10, rate);
    std::string wav;
    EXPECT_FALSE(AIFFToWAV(badRate, wav)) << Hex(rate);
  }
}
