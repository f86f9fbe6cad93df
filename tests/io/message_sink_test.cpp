// The message sink: error lines go to it instead of standard error, and
// printing comes back when it is removed; standard output is untouched.
// Each thread has its own sink.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "capture.h"
#include "output.h"
#include "posix_only.h"

namespace {

void Collect(std::string_view line, void* context) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(line);
}

}  // namespace

TEST(MessageSinkTest, TakesErrorLinesUntilRemoved) {
  CaptureOutput capture;
  std::vector<std::string> lines;
  QRVErrLine("before");
  QRVSetMessageSink(Collect, &lines);
  QRVErrLine("one");
  QRVOutLine("report");
  QRVErrLine(std::string("two\x01", 4));
  QRVSetMessageSink(nullptr, &lines);
  QRVErrLine("after");
  EXPECT_EQ(lines, (std::vector<std::string>{"one", std::string("two\x01", 4)}));
  EXPECT_EQ(capture.Err(), "before\nafter\n");
  EXPECT_EQ(capture.Out(), "report\n");
}

// Two threads in step, each installing its sink, printing its own lines
// while the other's sink is installed too, and removing the sink while the
// other still prints: each gets exactly its own lines, and none goes to
// another thread's sink or to standard error.
TEST(MessageSinkTest, EachThreadCollectsItsOwnLines) {
  QRV_NATIVE_ONLY("threads");
  CaptureOutput capture;
  constexpr int kRounds = 200;
  std::atomic<int> arrived{0};
  // Both threads pass step k only when both have reached it.
  auto step = [&arrived](int k) {
    arrived.fetch_add(1);
    while (arrived.load() < 2 * k) std::this_thread::yield();
  };
  auto work = [&step](const std::string& name, int order, std::vector<std::string>& got) {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::string> lines;
      QRVSetMessageSink(Collect, &lines);
      step(3 * round + 1);
      QRVErrLine(name + " " + std::to_string(round));
      step(3 * round + 2);
      // One removes its sink while the other prints again.
      if (order == 0) QRVSetMessageSink(nullptr, nullptr);
      if (order == 1) QRVErrLine(name);
      step(3 * round + 3);
      if (order == 1) QRVSetMessageSink(nullptr, nullptr);
      got.insert(got.end(), lines.begin(), lines.end());
    }
  };
  std::vector<std::string> first;
  std::vector<std::string> second;
  std::thread one(work, "one", 0, std::ref(first));
  std::thread two(work, "two", 1, std::ref(second));
  one.join();
  two.join();
  std::vector<std::string> expectFirst;
  std::vector<std::string> expectSecond;
  for (int round = 0; round < kRounds; ++round) {
    expectFirst.push_back("one " + std::to_string(round));
    expectSecond.push_back("two " + std::to_string(round));
    expectSecond.push_back("two");
  }
  EXPECT_EQ(first, expectFirst);
  EXPECT_EQ(second, expectSecond);
  EXPECT_EQ(capture.Err(), "");
}

// A sink installed on one thread takes nothing printed on another.
TEST(MessageSinkTest, OtherThreadsStillPrint) {
  QRV_NATIVE_ONLY("threads");
  CaptureOutput capture;
  std::vector<std::string> lines;
  QRVSetMessageSink(Collect, &lines);
  std::thread([] { QRVErrLine("elsewhere"); }).join();
  QRVErrLine("here");
  QRVSetMessageSink(nullptr, nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"here"});
  EXPECT_EQ(capture.Err(), "elsewhere\n");
}

TEST(MessageSinkTest, ByteOrderWithoutThePlatformLine) {
  CaptureOutput capture;
  ByteOrderOverride saved(false);
  gNativeByteOrderIsLittleEndian = 7;
  QRVSetNativeByteOrder();
  const uint16_t probe = 1;
  EXPECT_EQ(gNativeByteOrderIsLittleEndian, *reinterpret_cast<const unsigned char*>(&probe));
  EXPECT_EQ(capture.Err(), "");
}
