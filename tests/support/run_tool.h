// Runs a built tool as a separate process and captures what it printed and
// its exit status, for exact end-to-end comparison. Under a cross build the
// tool is started through the emulator the build names.
#ifndef QRV_TEST_RUN_TOOL_H
#define QRV_TEST_RUN_TOOL_H

#include <string>
#include <vector>

struct RunOptions {
  std::string cwd;            // working directory; empty: the current one
  bool combined = false;      // stderr into the same file as stdout (2>&1)
  long fileSizeLimit = -1;    // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  std::string stdoutPath;     // send stdout to this file instead of capturing
  bool terminal = false;      // stdout and stderr on one pseudo-terminal (in `out`)
  std::string stdinPath;      // read stdin from this file; empty: /dev/null
};

struct ToolResult {
  std::string out;  // with `combined`, both streams in order
  std::string err;
  int status = -1;  // the exit status as a shell sees it; 128 + n on signal n
};

// Starts a tool in `cwd` without waiting for it, for tests that act on it
// while it runs (its standard error goes to `errPath` when given, its other
// output is discarded); WaitTool returns its status as RunTool does.
int StartTool(const std::string& tool, const std::vector<std::string>& args,
              const std::string& cwd, const std::string& errPath = "");
int WaitTool(int pid);

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args,
                   const RunOptions& options = RunOptions());

// Runs any program as RunTool runs a tool (not through the emulator).
ToolResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = RunOptions());

// True when the tools are started through an emulator (a cross build).
bool RunsUnderEmulator();

// Full path of a built tool.
std::string ToolPath(const std::string& tool);

// The byte-order line the tools print on this host, with its end of line.
std::string PlatformLine();

// "QRV Utilities " and the build's version.
std::string VersionLine();

#endif
