// The command-line scan: what it hands the tool, and what it refuses.
#include "command_line.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "output.h"

namespace {

int gUsagePrinted = 0;
void CountUsage() { ++gUsagePrinted; }

constexpr QRVOptionSpec kOptions[] = {
    {"-d", 1, true}, {"-v", 0, true}, {"-1", 2, true}, {"-o", 1, false}, {"-!", 0, false}};

// The arguments as one line of text: names as they are, options in
// brackets with their values, an incomplete option marked.
std::string Shown(const std::vector<QRVArgument>& arguments) {
  std::string text;
  for (const QRVArgument& a : arguments) {
    if (!text.empty()) text += ' ';
    text += a.IsName() ? a.text : "[" + QRVArgumentText(a) + (a.Complete() ? "]" : "...]");
  }
  return text;
}

struct Scanned {
  QRVScanResult result;
  std::string arguments;
  std::string messages;
};

Scanned Scan(std::vector<std::string> words, int leadingNames = 0) {
  const QRVToolSpec tool = {"tool", CountUsage, kOptions, std::size(kOptions), "file", leadingNames};
  words.insert(words.begin(), "tool");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::vector<QRVArgument> arguments;
  QRVMessageCollector messages;
  const QRVScanResult result =
      QRVScanCommandLine(static_cast<int>(words.size()), argv.data(), tool, arguments);
  return {result, Shown(arguments), messages.Joined("|")};
}

}  // namespace

TEST(CommandLineScan, WhatTheToolIsHanded) {
  const struct {
    std::vector<std::string> words;
    std::string arguments;
  } cases[] = {
      {{"-d", "out", "a", "-v", "b"}, "[-d out] a [-v] b"},
      // Values are taken as they stand.
      {{"-d", "-v", "a"}, "[-d -v] a"},
      {{"-o", "--help", "a"}, "[-o --help] a"},
      {{"-1", "ZGI", "-5", "a"}, "[-1 ZGI -5] a"},
      // "--" ends the options; a lone "-" is a name.
      {{"-v", "--", "-d", "--", "--help"}, "[-v] -d -- --help"},
      {{"-", "-v", "b"}, "- [-v] b"},
      // Run options may follow the last file.
      {{"a", "-o", "x", "-!"}, "a [-o x] [-!]"},
      // Options without any file, complete or not: the tool decides.
      {{"-v", "-d"}, "[-v] [-d...]"},
      {{"-1", "ZGI"}, "[-1 ZGI...]"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const Scanned s = Scan(c.words);
    EXPECT_EQ(s.result, QRVScanResult::kRun) << c.arguments;
    EXPECT_EQ(s.arguments, c.arguments);
    EXPECT_EQ(s.messages, "") << c.arguments;
  }
}

TEST(CommandLineScan, Refusals) {
  const struct {
    std::vector<std::string> words;
    int leadingNames;
    std::string message;
  } cases[] = {
      {{"a", "-x", "b"}, 0, "Unknown option -x; tool --help lists the options."},
      {{"--verbose"}, 0, "Unknown option --verbose; tool --help lists the options."},
      // The first unknown option is named, even when a later one is known.
      {{"-q", "-z", "-v", "a"}, 0, "Unknown option -q; tool --help lists the options."},
      {{"a", "-d", "out"}, 0, "-d out applies to no file (options come before the files they apply to)"},
      {{"a", "-1", "ZGI"}, 0, "-1 ZGI applies to no file (options come before the files they apply to)"},
      {{"a", "-o", "x", "-v", "-d", "y"}, 0,
       "-v applies to no file (options come before the files they apply to)"},
      // With a leading name (an output), only names after it are files.
      {{"out", "a", "-v"}, 1, "-v applies to no file (options come before the files they apply to)"},
  };
  for (const auto& c : cases) {
    const Scanned s = Scan(c.words, c.leadingNames);
    EXPECT_EQ(s.result, QRVScanResult::kRefused) << c.message;
    EXPECT_EQ(s.messages, c.message);
  }
  // The leading name alone is no file: options after it stand.
  EXPECT_EQ(Scan({"out", "-v"}, 1).result, QRVScanResult::kRun);
}

TEST(CommandLineScan, HelpAndVersionAnswerBeforeAnyRefusal) {
  gUsagePrinted = 0;
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--help"}, {"a", "-x", "--help"}, {"a", "--help", "-d"}}) {
    EXPECT_EQ(Scan(words).result, QRVScanResult::kAnswered);
  }
  EXPECT_EQ(gUsagePrinted, 3);
  EXPECT_EQ(Scan({"a", "--version", "-v"}).result, QRVScanResult::kAnswered);
  EXPECT_EQ(gUsagePrinted, 3);
  // After "--" and as a value they are words like any other.
  EXPECT_EQ(Scan({"--", "--help"}).result, QRVScanResult::kRun);
  EXPECT_EQ(Scan({"-d", "--version", "a"}).result, QRVScanResult::kRun);
  EXPECT_EQ(gUsagePrinted, 3);
}
