#include "process.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>

#include "file_status.h"
#include "signals.h"

namespace {

#ifdef _WIN32
UINT gConsoleCodePage = 0;  // the console's own, put back at exit

void RestoreConsoleCodePage() { SetConsoleOutputCP(gConsoleCodePage); }

// Text for a console is UTF-8, as the tools' strings are (control bytes in
// it are escaped before they get there); the console's code page is the
// user's again when the tool ends.
void ShowUtf8OnConsoles() {
  if (!QRVIsTerminal(stdout) && !QRVIsTerminal(stderr)) return;
  gConsoleCodePage = GetConsoleOutputCP();
  if (gConsoleCodePage == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  std::atexit(RestoreConsoleCodePage);
}
#endif

}  // namespace

void QRVStartTool() {
  QRVInstallSignalHandlers();
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ShowUtf8OnConsoles();
#endif
}
