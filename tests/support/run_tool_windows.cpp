// Starting programs on Windows: CreateProcessW with the standard handles
// redirected to files. Arguments are quoted as the C runtime splits them
// again; paths are UTF-8 and passed as UTF-16.
#include <windows.h>

#include <map>
#include <stdexcept>
#include <string>

#include "devices.h"
#include "run_tool_system.h"
#include "windows_text.h"

namespace {

// One argument as the C runtime reads it back: in quotes when it holds a
// space, a tab or a quote (or is empty), backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring CommandLine(const std::vector<std::string>& words) {
  std::wstring line;
  for (const std::string& word : words) line += (line.empty() ? L"" : L" ") + Quoted(QRVWidePath(word));
  return line;
}

HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  // A named pipe is joined, never created.
  const bool pipe = path.rfind("\\\\.\\pipe\\", 0) == 0;
  const HANDLE handle = CreateFileW(
      QRVWidePath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
      write && !pipe ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return handle;
}

// Starts the program with the given standard handles, in a process group of
// its own (so that a console control event can be sent to it alone); its
// process handle.
HANDLE Start(const std::vector<std::string>& words, const std::string& cwd, HANDLE in, HANDLE out,
             HANDLE err) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  std::wstring line = CommandLine(words);
  const std::wstring directory = QRVWidePath(cwd);
  // Under Wine a start fails now and then while many processes start at
  // once; a few more tries tell that apart from a program that cannot run.
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                       nullptr, cwd.empty() ? nullptr : directory.c_str(), &startup, &process))
      break;
    if (attempt == 4)
      throw std::runtime_error("CreateProcessW failed for " + words[0] + " (error " +
                               std::to_string(GetLastError()) + ")");
    Sleep(200);
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

int Wait(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

std::map<int, HANDLE>& Started() {
  static std::map<int, HANDLE> started;
  return started;
}

}  // namespace

int RunProcess(const std::vector<std::string>& words, const RunOptions& options,
               const std::string& outPath, const std::string& errPath) {
  if (options.fileSizeLimit >= 0) throw std::runtime_error("no file-size limit on Windows");
  const HANDLE in = OpenInherited(options.stdinPath.empty() ? "NUL" : options.stdinPath, false);
  // The full device: a standard output without the right to write.
  const HANDLE out = outPath == kFullDevice ? OpenInherited("NUL", false) : OpenInherited(outPath, true);
  const HANDLE err = options.combined ? out : OpenInherited(errPath, true);
  HANDLE process = INVALID_HANDLE_VALUE;
  try {
    process = Start(words, options.cwd, in, out, err);
  } catch (...) {
    CloseHandle(in);
    CloseHandle(out);
    if (err != out) CloseHandle(err);
    throw;
  }
  CloseHandle(in);
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  return Wait(process);
}

ToolResult RunProcessOnTerminal(const std::vector<std::string>&, const RunOptions&) {
  throw std::runtime_error("no pseudo-terminal on Windows");
}

int StartProcess(const std::vector<std::string>& words, const std::string& cwd,
                 const std::string& errPath) {
  const HANDLE null = OpenInherited("NUL", true);
  const HANDLE err = errPath.empty() ? null : OpenInherited(errPath, true);
  const HANDLE process = Start(words, cwd, null, null, err);
  CloseHandle(null);
  if (err != null) CloseHandle(err);
  const int id = static_cast<int>(GetProcessId(process));
  Started()[id] = process;
  return id;
}

int WaitProcess(int id) {
  const auto found = Started().find(id);
  if (found == Started().end()) return -1;
  const HANDLE process = found->second;
  Started().erase(found);
  return Wait(process);
}

std::string ProgramPath(const std::string& directory, const std::string& tool) {
  std::string path = directory + "/" + tool + ".exe";
  // Under Wine the build's directory is a Unix path: Wine names it for
  // Windows programs (on the drive that maps the Unix root).
  using ToDos = WCHAR* (*)(const char*);
  const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!path.empty() && path[0] == '/' && toDos != nullptr) {
    if (WCHAR* dos = toDos(path.c_str())) {
      const int n = WideCharToMultiByte(CP_UTF8, 0, dos, -1, nullptr, 0, nullptr, nullptr);
      std::string converted(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
      WideCharToMultiByte(CP_UTF8, 0, dos, -1, &converted[0], n, nullptr, nullptr);
      HeapFree(GetProcessHeap(), 0, dos);
      path = converted;
    }
  }
  return path;
}
