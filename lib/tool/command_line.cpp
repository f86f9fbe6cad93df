// Scanning a tool's command line by the rules every tool shares.
#include "command_line.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive.h"
#include "output.h"
#include "process.h"

namespace {

constexpr char kEndOfOptions[] = "--";
constexpr char kHelp[] = "--help";
constexpr char kVersion[] = "--version";

const QRVOptionSpec* FindOption(const QRVToolSpec& tool, const char* word) {
  for (size_t k = 0; k < tool.optionCount; ++k)
    if (std::strcmp(tool.options[k].name, word) == 0) return &tool.options[k];
  return nullptr;
}

// A word that asks to be read as an option: it begins with '-' and is not
// the lone "-" that names standard input or a file.
bool LooksLikeOption(const char* word) { return word[0] == '-' && word[1] != '\0'; }

void PrintVersion(const QRVToolSpec& tool) {
  QRVOutLine(std::string(tool.name) + " (QRV Utilities) " + QRV_UTIL_VERSION);
}

// The first positional option after the last file its kind applies to, or
// null. Lines without such files keep each tool's own outcome.
const QRVArgument* TrailingPositional(const std::vector<QRVArgument>& arguments,
                                      int leadingNames) {
  int names = 0;
  size_t lastFile = arguments.size();
  for (size_t k = 0; k < arguments.size(); ++k) {
    if (arguments[k].IsName() && ++names > leadingNames) lastFile = k;
  }
  if (lastFile == arguments.size()) return nullptr;
  for (size_t k = lastFile + 1; k < arguments.size(); ++k) {
    if (!arguments[k].IsName() && arguments[k].option->positional) return &arguments[k];
  }
  return nullptr;
}

}  // namespace

bool QRVArgument::Is(const char* optionName) const {
  return option != nullptr && std::strcmp(option->name, optionName) == 0;
}

std::string QRVArgumentText(const QRVArgument& argument) {
  std::string text = argument.text;
  for (int k = 0; k < argument.valueCount; ++k) text += std::string(" ") + argument.values[k];
  return text;
}

QRVScanResult QRVScanCommandLine(int argc, char* argv[], const QRVToolSpec& tool,
                                 std::vector<QRVArgument>& arguments) {
  arguments.clear();
  const char* unknown = nullptr;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    char* word = argv[i];
    QRVArgument argument;
    argument.text = word;
    if (optionsEnded || !LooksLikeOption(word)) {
      arguments.push_back(argument);
      continue;
    }
    if (std::strcmp(word, kEndOfOptions) == 0) {
      optionsEnded = true;
      continue;
    }
    // --help and --version answer wherever they stand, before anything
    // else on the line is judged.
    if (std::strcmp(word, kHelp) == 0) {
      tool.printUsage();
      return QRVScanResult::kAnswered;
    }
    if (std::strcmp(word, kVersion) == 0) {
      PrintVersion(tool);
      return QRVScanResult::kAnswered;
    }
    const QRVOptionSpec* option = FindOption(tool, word);
    if (option == nullptr) {
      if (unknown == nullptr) unknown = word;
      continue;
    }
    argument.option = option;
    argument.values = argv + i + 1;
    argument.valueCount = option->values < argc - 1 - i ? option->values : argc - 1 - i;
    arguments.push_back(argument);
    i += argument.valueCount;
  }
  if (unknown != nullptr) {
    QRVErrLine(std::string("Unknown option ") + unknown + "; " + tool.name +
               " --help lists the options.");
    return QRVScanResult::kRefused;
  }
  if (const QRVArgument* trailing = TrailingPositional(arguments, tool.leadingNames)) {
    QRVErrLine(QRVArgumentText(*trailing) + " applies to no " + tool.fileNoun +
               " (options come before the files they apply to)");
    return QRVScanResult::kRefused;
  }
  return QRVScanResult::kRun;
}

bool QRVBeginTool(int argc, char* argv[], const QRVToolSpec& tool,
                  std::vector<QRVArgument>& arguments, int& status) {
  QRVStartTool();
  TestPlatformAssumptions();
  if (argc < 2) {
    tool.printUsage();
    status = QRV_STATUS_USAGE;
    return false;
  }
  switch (QRVScanCommandLine(argc, argv, tool, arguments)) {
    case QRVScanResult::kRun:
      return true;
    case QRVScanResult::kAnswered:
      status = 0;
      return false;
    case QRVScanResult::kRefused:
      break;
  }
  status = QRV_STATUS_USAGE;
  return false;
}
