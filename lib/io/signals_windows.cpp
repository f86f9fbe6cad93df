// Termination on Windows: a console control handler (Ctrl-C, Ctrl-Break,
// the console window closed) removes the registered temporary names before
// the default handler ends the process. The handler runs on a thread of its
// own, so the hold is a lock that the handler takes too: it waits until a
// file has been named.
#include "signals.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSlots = 8;
constexpr size_t kMaxName = 4096;

CRITICAL_SECTION gLock;
char gNames[kSlots][kMaxName];
bool gUsed[kSlots];

BOOL WINAPI RemoveTemporaries(DWORD) {
  EnterCriticalSection(&gLock);
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) std::remove(gNames[i]);
  // Not handled here: the next handler, the system's, ends the process.
  // The lock stays taken, so that nothing is named after the removal.
  return FALSE;
}

struct LockSetUp {
  LockSetUp() { InitializeCriticalSection(&gLock); }
};
LockSetUp gLockSetUp;

}  // namespace

void QRVInstallSignalHandlers() { SetConsoleCtrlHandler(RemoveTemporaries, TRUE); }

int QRVRegisterTemporary(const char* path) {
  if (std::strlen(path) >= kMaxName) return -1;
  EnterCriticalSection(&gLock);
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i) {
    if (gUsed[i]) continue;
    std::strcpy(gNames[i], path);
    gUsed[i] = true;
    slot = i;
  }
  LeaveCriticalSection(&gLock);
  return slot;
}

void QRVUnregisterTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  EnterCriticalSection(&gLock);
  gUsed[slot] = false;
  LeaveCriticalSection(&gLock);
}

void QRVHoldTerminationSignals() { EnterCriticalSection(&gLock); }

void QRVReleaseTerminationSignals() { LeaveCriticalSection(&gLock); }
