// Termination on Windows: a console control handler (Ctrl-C, Ctrl-Break,
// the console window closed) removes the registered temporary names before
// the default handler ends the process. The handler runs on a thread of its
// own, so the hold is a lock that the handler takes too: it waits until a
// file has been named.
#include "signals.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Enough for every file of a batch of replacements (QRV_SAFE_BATCH_FILES)
// and the few written at the same time besides.
constexpr int kSlots = 264;

CRITICAL_SECTION gLock;
char* gNames[kSlots];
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
  char* name = _strdup(path);
  if (name == nullptr) return -1;
  EnterCriticalSection(&gLock);
  int slot = -1;
  for (int i = 0; i < kSlots && slot < 0; ++i) {
    if (gUsed[i]) continue;
    gNames[i] = name;
    gUsed[i] = true;
    slot = i;
  }
  if (slot < 0) std::free(name);
  LeaveCriticalSection(&gLock);
  return slot;
}

void QRVUnregisterTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  EnterCriticalSection(&gLock);
  if (gUsed[slot]) std::free(gNames[slot]);
  gNames[slot] = nullptr;
  gUsed[slot] = false;
  LeaveCriticalSection(&gLock);
}

void QRVHoldTerminationSignals() { EnterCriticalSection(&gLock); }

void QRVReleaseTerminationSignals() { LeaveCriticalSection(&gLock); }
