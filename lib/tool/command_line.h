// One set of rules for every tool's command line. Each tool describes its
// options in a table; the scan checks the whole line before the tool does
// anything, answers --help and --version, and refuses what no tool could
// act on sensibly:
// - a word that begins with '-' and is none of the tool's options (status
//   255), so that a misspelt option is never taken for a file name;
// - a positional option (one that applies to the files after it) standing
//   after the last file, where it would apply to nothing (status 255).
// "--" ends the options: every word after it is a file name. An option's
// values are taken as they stand, whatever they look like ("-o --help"
// names a file). A lone "-" is a file name, as everywhere.
#ifndef QRV_COMMAND_LINE_H
#define QRV_COMMAND_LINE_H

#include <cstddef>
#include <string>
#include <vector>

// Usage errors and refused command lines end with this status on every
// system (-1 as a shell sees it).
constexpr int QRV_STATUS_USAGE = 255;

struct QRVOptionSpec {
  const char* name;  // as typed, "-d"
  int values;        // the words it takes after it
  bool positional;   // applies to the files after it; otherwise to the whole run
};

struct QRVToolSpec {
  const char* name;  // "qrvunpack": the version line and the pointer to --help
  void (*printUsage)();
  const QRVOptionSpec* options;
  size_t optionCount;
  // What the tool's files are called in the refusal of a trailing option
  // ("archive": "-d out applies to no archive").
  const char* fileNoun;
  // Names that come before the files positional options apply to (qrvpack's
  // output name: 1).
  int leadingNames;
};

// One word of the command line, or one option with its values.
struct QRVArgument {
  const QRVOptionSpec* option = nullptr;  // null for a name
  const char* text = nullptr;             // the option as typed, or the name
  char* const* values = nullptr;          // the option's values
  int valueCount = 0;  // fewer than option->values only when the line ended early

  bool IsName() const { return option == nullptr; }
  bool Is(const char* optionName) const;
  bool Complete() const { return option == nullptr || valueCount == option->values; }
  const char* Value(int k) const { return values[k]; }
};

enum class QRVScanResult {
  kRun,       // the tool goes on with the arguments
  kAnswered,  // --help or --version was answered: status 0
  kRefused,   // one line said why: status QRV_STATUS_USAGE
};

// Scans argv[1..argc-1] by the rules above into `arguments`.
QRVScanResult QRVScanCommandLine(int argc, char* argv[], const QRVToolSpec& tool,
                                 std::vector<QRVArgument>& arguments);

// What every tool does first: the process set-up, the platform check, the
// usage text for an empty command line (status QRV_STATUS_USAGE), then the
// scan. True when the tool goes on with `arguments`; otherwise `status` is
// the run's status.
bool QRVBeginTool(int argc, char* argv[], const QRVToolSpec& tool,
                  std::vector<QRVArgument>& arguments, int& status);

// The option with its values as typed, for messages ("-d out").
std::string QRVArgumentText(const QRVArgument& argument);

#endif
