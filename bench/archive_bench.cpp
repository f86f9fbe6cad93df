// Writing and re-reading whole archives: one of the most records an archive
// can hold (small ones), and one of a few large records. Throughput is the
// archive's size in bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive.h"

namespace {

// The small case uses the most records an archive can hold, each with 64 data bytes. The large
// case uses 4 records of 16 MiB each (16 << 20 = 16,777,216 bytes).
constexpr size_t kSmallRecords = QRV_MAX_RESOURCES;
constexpr size_t kSmallDataBytes = 64;
constexpr size_t kLargeRecords = 4;
constexpr size_t kLargeDataBytes = 16u << 20;

void InitPlatformOnce() {
  // The static flag makes TestPlatformAssumptions run once per process, although every benchmark
  // run calls this.
  static bool done = false;
  if (!done) {
    TestPlatformAssumptions();
    done = true;
  }
}

std::string ScratchPath(const char* name) {
  // TMPDIR is used only when it is set and not empty. The pid and the name keep concurrent
  // processes, and the write and read benchmarks, off each other's files, for example
  // /tmp/qrv_bench_4242_write.qrv.
  const char* dir = getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/qrv_bench_" +
         std::to_string(getpid()) + "_" + name + ".qrv";
}

QRVResourceList MakeList(size_t count, size_t dataBytes) {
  QRVResourceList list;
  for (size_t i = 0; i < count; ++i) {
    // Each record is one malloc block: a header, then dataBytes of payload. The caller owns the
    // blocks and frees them with QRVReleaseResourceList.
    QRVResource* record =
        static_cast<QRVResource*>(malloc(QRV_RECORD_HEADER_SIZE + dataBytes));
    memset(record, 0, QRV_RECORD_HEADER_SIZE);
    // Four bytes are copied, so the terminating NUL fills the last type byte.
    memcpy(record->type, "TSD", 4);
    record->id = static_cast<int32_t>(18000 + i);
    record->size = static_cast<uint32_t>(QRV_RECORD_HEADER_SIZE + dataBytes);
    // Each payload is filled with the low byte of its index, so neighbouring records differ.
    memset(record->data(), static_cast<int>(i & 0xFF), dataBytes);
    list.push_back(record);
  }
  return list;
}

int64_t ArchiveBytes(size_t count, size_t dataBytes) {
  // The expected file size: the header, count + 1 table entries, the FQS header, and each record's
  // header and data. It is used only for throughput.
  return static_cast<int64_t>(QRV_HEADER_SIZE + QRV_TOC_ENTRY_SIZE * (count + 1) +
                              FQS_HEADER_SIZE + (QRV_RECORD_HEADER_SIZE + dataBytes) * count);
}

bool WriteArchive(const std::string& path, QRVResourceList& list) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = QRVWriteFile(f, list);
  // fclose is evaluated before ok, so the file is closed even when the write failed.
  return fclose(f) == 0 && ok;
}

void BM_WriteArchive(benchmark::State& state) {
  InitPlatformOnce();
  const size_t count = static_cast<size_t>(state.range(0));
  const size_t dataBytes = static_cast<size_t>(state.range(1));
  // The list is built outside the timed loop, so only open, write and close are measured. Each
  // iteration rewrites the same file.
  QRVResourceList list = MakeList(count, dataBytes);
  const std::string path = ScratchPath("write");
  for (auto _ : state) {
    if (!WriteArchive(path, list)) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * ArchiveBytes(count, dataBytes));
  QRVReleaseResourceList(list);
  unlink(path.c_str());
}

void BM_ReadArchive(benchmark::State& state) {
  InitPlatformOnce();
  const size_t count = static_cast<size_t>(state.range(0));
  const size_t dataBytes = static_cast<size_t>(state.range(1));
  const std::string path = ScratchPath("read");
  {
    QRVResourceList list = MakeList(count, dataBytes);
    bool written = WriteArchive(path, list);
    QRVReleaseResourceList(list);
    if (!written) {
      state.SkipWithError("could not write the archive to read");
      return;
    }
  }
  for (auto _ : state) {
    FILE* f = fopen(path.c_str(), "rb");
    QRVResourceList list;
    bool ok = f != nullptr && QRVReadFile(f, list);
    if (f != nullptr) fclose(f);
    if (!ok || list.size() != count) {
      state.SkipWithError("read failed");
      // The list is released before breaking on failure as well.
      QRVReleaseResourceList(list);
      break;
    }
    // Reading the last record's first byte keeps the loaded data observable. The size check above
    // makes back() valid here.
    benchmark::DoNotOptimize(list.back()->data()[0]);
    QRVReleaseResourceList(list);
  }
  state.SetBytesProcessed(state.iterations() * ArchiveBytes(count, dataBytes));
  unlink(path.c_str());
}

}  // namespace

// Real time is used because the work is file I/O, and CPU time would miss time spent blocked.
BENCHMARK(BM_WriteArchive)
    ->ArgNames({"records", "bytes"})
    ->Args({kSmallRecords, kSmallDataBytes})
    ->Args({kLargeRecords, kLargeDataBytes})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadArchive)
    ->ArgNames({"records", "bytes"})
    ->Args({kSmallRecords, kSmallDataBytes})
    ->Args({kLargeRecords, kLargeDataBytes})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
