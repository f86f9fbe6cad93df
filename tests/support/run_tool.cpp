/*
 * Builds the command line for a built tool (the emulator's words, then the tool's full path, then
 * its arguments) and hands it to the process layer declared in run_tool_system.h. Standard output
 * and error are captured into files in a temporary directory and read back once the process ends.
 * RunTool and StartTool share ToolWords, while RunCommand starts the named program directly with
 * no emulator words. Runs that are not on a terminal are scanned for sanitizer reports, which fail
 * the current test. PlatformLine and VersionLine give text the tools are expected to print.
 */
#include "run_tool.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>

#include "archive.h"
#include "files.h"
#include "run_tool_system.h"

namespace {

std::vector<std::string> EmulatorPrefix() {
#ifdef _WIN32
  // The tests run inside the emulator themselves: the tools are started
  // directly.
  return {};
#else
  std::vector<std::string> words;
  std::string text = QRV_EMULATOR;
  std::stringstream stream(text);
  std::string word;
  // QRV_EMULATOR is split on ';' and empty pieces are dropped, so an empty setting yields no
  // prefix and RunsUnderEmulator returns false.
  while (std::getline(stream, word, ';'))
    if (!word.empty()) words.push_back(word);
  return words;
#endif
}

ToolResult RunWords(const std::vector<std::string>& words, const std::string& tool,
                    const RunOptions& options) {
  // Terminal runs return here, so their output is never scanned for sanitizer reports below.
  if (options.terminal) return RunProcessOnTerminal(words, options);
  TempDir capture;
  const std::string outPath =
      options.stdoutPath.empty() ? capture / "stdout" : options.stdoutPath;
  const std::string errPath = capture / "stderr";
  ToolResult result;
  result.status = RunProcess(words, options, outPath, errPath);
  if (options.stdoutPath.empty()) result.out = ReadFile(outPath);
  // With combined, stderr went into the stdout file, so result.err stays empty and the scan reads
  // result.out.
  if (!options.combined) result.err = ReadFile(errPath);
  // In a sanitizer build a report from the tool fails the test, whatever the
  // test expects of the tool's status and output.
  const std::string& stream = options.combined ? result.out : result.err;
  for (const char* marker : {"runtime error:", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer"})
    if (stream.find(marker) != std::string::npos)
      ADD_FAILURE() << "Sanitizer report from " << tool << ":\n" << stream;
  return result;
}

std::vector<std::string> ToolWords(const std::string& tool, const std::vector<std::string>& args) {
  std::vector<std::string> words = EmulatorPrefix();
  words.push_back(ToolPath(tool));
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

}  // namespace

std::string ToolPath(const std::string& tool) { return ProgramPath(QRV_TOOLS_DIR, tool); }

std::string PlatformLine() {
  uint16_t probe = 0x0770;
  unsigned char first;
  // Copies whichever byte of 0x0770 is stored first: 0x70 on a little-endian host, 0x07 on a
  // big-endian one.
  std::memcpy(&first, &probe, 1);
  return first == 0x70 ? "Platform is little-endian.\n" : "Platform is big-endian.\n";
}

std::string VersionLine() { return std::string("QRV Utilities ") + QRV_UTIL_VERSION; }

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options) {
  return RunWords(ToolWords(tool, args), tool, options);
}

ToolResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  return RunWords(words, program, options);
}

bool RunsUnderEmulator() { return !EmulatorPrefix().empty(); }

int StartTool(const std::string& tool, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& errPath) {
  return StartProcess(ToolWords(tool, args), cwd, errPath);
}

int WaitTool(int pid) { return WaitProcess(pid); }
