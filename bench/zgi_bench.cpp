// Decoding ZGI images: pixels per second for realistic images (runs, lists
// of colours, blanks and some alpha pixels), for pure runs and pure blanks,
// with and without writing the PAM, and trace lines per second.
//
//   zgi_bench --write-sample FILE [WIDTH HEIGHT]
// writes the realistic image as a ZGI file (default 640 x 480), for timing
// whole commands against `cat` of the same PAM bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive.h"
#include "output.h"
#include "zgi.h"

namespace {

enum Kind { kMixed, kRuns, kBlanks };

void PutBE16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

void PutBE32(std::string& out, uint32_t value) {
  PutBE16(out, static_cast<uint16_t>(value >> 16));
  PutBE16(out, static_cast<uint16_t>(value & 0xFFFF));
}

// A small deterministic generator, so every run decodes the same image.
struct Random {
  uint32_t state = 12345;
  uint32_t Next(uint32_t bound) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % bound;
  }
};

constexpr int kColors = 256;

// One row's instructions. The realistic mix, by share of pixels: long runs
// of one colour, lists of colours, blanks, and single alpha pixels.
std::string MakeRow(Kind kind, int width, Random& random) {
  std::string row;
  int x = 0;
  while (x < width) {
    const int left = width - x;
    uint32_t pick = kind == kRuns ? 0 : kind == kBlanks ? 99 : random.Next(100);
    if (pick < 45 && left == 1) pick = 45;  // a run needs two pixels
    if (pick < 45) {  // run of 2..65
      int n = 2 + static_cast<int>(random.Next(64));
      if (kind == kRuns) n = 65;
      if (n > left) n = left;
      row.push_back(static_cast<char>(0x80 | (n - 2)));
      row.push_back(static_cast<char>(random.Next(kColors)));
      x += n;
    } else if (pick < 80) {  // list of 1..16
      int n = 1 + static_cast<int>(random.Next(16));
      if (n > left) n = left;
      row.push_back(static_cast<char>(0x40 | (n - 1)));
      for (int i = 0; i < n; ++i) row.push_back(static_cast<char>(random.Next(kColors)));
      x += n;
    } else if (pick < 95) {  // one alpha pixel
      row.push_back(static_cast<char>(0xC0 | random.Next(32)));
      row.push_back(static_cast<char>(random.Next(kColors)));
      x += 1;
    } else {  // blanks of 1..64
      int n = kind == kBlanks ? 64 : 1 + static_cast<int>(random.Next(64));
      if (n > left) n = left;
      row.push_back(static_cast<char>(n - 1));
      x += n;
    }
  }
  return row;
}

std::string MakeResource(Kind kind, int width, int height) {
  Random random;
  std::string out;
  PutBE32(out, ZGI_SIGNATURE);
  PutBE16(out, 0);
  PutBE16(out, 1);
  PutBE32(out, static_cast<uint32_t>(ZGI_PALETTE_OFFSET + kColors * ZGI_COLOR_ENTRY_SIZE));
  PutBE32(out, 0);
  for (int i = 0; i < kColors; ++i) PutBE16(out, static_cast<uint16_t>(random.Next(0x8000)));
  PutBE32(out, 0);
  PutBE16(out, static_cast<uint16_t>(width));
  PutBE16(out, static_cast<uint16_t>(height));
  PutBE32(out, 0);
  PutBE16(out, 0);
  PutBE16(out, static_cast<uint16_t>(height));
  PutBE32(out, 0);
  for (int y = 0; y < height; ++y) {
    std::string row = MakeRow(kind, width, random);
    PutBE16(out, static_cast<uint16_t>(row.size()));
    out += row;
  }
  return out;
}

void InitPlatformOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FILE* devnull = fopen("/dev/null", "w");
  QRVRedirectOutput(QRVOutStream(), devnull);
  TestPlatformAssumptions();
  QRVRedirectOutput(nullptr, nullptr);
  fclose(devnull);
}

// A resource read through the reader, with its pixmap.
struct Loaded {
  ZGIPointers pointers;
  RGBA_Pixmap8 pixmap;
  bool ok = false;

  Loaded(Kind kind, int width, int height) {
    InitPlatformOnce();
    const std::string bytes = MakeResource(kind, width, height);
    FILE* file = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), file);
    ok = ZGIReadFile(file, pointers) && ZGINewPixmap(pointers, pixmap);
    fclose(file);
  }
  ~Loaded() {
    ZGIReleasePixmap(pixmap);
    ZGIRelease(pointers);
  }
};

void BM_Decode(benchmark::State& state, Kind kind) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Loaded image(kind, width, height);
  if (!image.ok) {
    state.SkipWithError("cannot load the image");
    return;
  }
  for (auto _ : state) {
    bool ok = ZGIConvertToPixmap(image.pointers, image.pixmap, false);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(image.pixmap.pixels);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * width * height);
  state.counters["row_bytes"] = static_cast<double>(image.pointers.bufferSize);
}

// Decode and write the PAM image to /dev/null, as zgiconv does per file.
void BM_DecodeAndWritePAM(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Loaded image(kMixed, width, height);
  FILE* devnull = fopen("/dev/null", "wb");
  if (!image.ok || devnull == nullptr) {
    state.SkipWithError("cannot load the image");
    return;
  }
  for (auto _ : state) {
    ZGIConvertToPixmap(image.pointers, image.pixmap, false);
    bool ok = ZGIWritePixmapToPAMFile(devnull, image.pixmap, "sample.zgi");
    fflush(devnull);
    benchmark::DoNotOptimize(ok);
  }
  fclose(devnull);
  state.SetItemsProcessed(state.iterations() * width * height);
}

// The trace to a file: lines per second (items) and bytes per second.
void BM_Trace(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Loaded image(kMixed, width, height);
  FILE* sink = tmpfile();
  if (!image.ok || sink == nullptr) {
    state.SkipWithError("cannot load the image");
    return;
  }
  // The layer block-buffers the trace as it would for a file or a pipe.
  setvbuf(sink, nullptr, _IOFBF, 64 * 1024);
  QRVRedirectOutput(QRVOutStream(), sink);
  long lines = 0;
  long bytes = 0;
  for (auto _ : state) {
    rewind(sink);
    ZGIConvertToPixmap(image.pointers, image.pixmap, true);
    fflush(sink);
    bytes = ftell(sink);
  }
  QRVRedirectOutput(nullptr, nullptr);
  rewind(sink);
  for (int c; (c = getc(sink)) != EOF;)
    if (c == '\n') ++lines;
  fclose(sink);
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["lines"] = static_cast<double>(lines);
}

BENCHMARK_CAPTURE(BM_Decode, mixed, kMixed)->Args({640, 480})->Args({2048, 2048})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, runs, kRuns)->Args({640, 480})->Args({2048, 2048})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, blanks, kBlanks)->Args({640, 480})->Args({2048, 2048})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeAndWritePAM)->Args({640, 480})->Args({2048, 2048})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Trace)->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--write-sample") == 0) {
    const int width = argc >= 5 ? std::atoi(argv[3]) : 640;
    const int height = argc >= 5 ? std::atoi(argv[4]) : 480;
    const std::string bytes = MakeResource(kMixed, width, height);
    FILE* out = fopen(argv[2], "wb");
    if (out == nullptr || fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || fclose(out) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
