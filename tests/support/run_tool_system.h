// How the test support starts programs on this system: fork and exec on
// POSIX systems (run_tool_posix.cpp), CreateProcessW on Windows
// (run_tool_windows.cpp).
#ifndef QRV_TEST_RUN_TOOL_SYSTEM_H
#define QRV_TEST_RUN_TOOL_SYSTEM_H

#include <string>
#include <vector>

#include "run_tool.h"

// Runs `words` (program first) with standard input from options.stdinPath
// (or nothing), standard output to `outPath` and standard error to `errPath`
// (or with standard output when options.combined); returns its status.
int RunProcess(const std::vector<std::string>& words, const RunOptions& options,
               const std::string& outPath, const std::string& errPath);

// Runs `words` with both output streams on a new terminal; what it showed.
ToolResult RunProcessOnTerminal(const std::vector<std::string>& words, const RunOptions& options);

// Starts `words` in `cwd` without waiting (standard error to `errPath` when
// given, other output discarded); an identifier for WaitProcess.
int StartProcess(const std::vector<std::string>& words, const std::string& cwd,
                 const std::string& errPath);
int WaitProcess(int id);

// The full name of a built tool's program.
std::string ProgramPath(const std::string& directory, const std::string& tool);

#endif
