// Signals: the file-size limit as an error, termination without leftovers.
#include "signals.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kSlots = 8;
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written by the main program, read by the handler: a slot's name is
// complete before it is marked as used.
char gNames[kSlots][PATH_MAX];
volatile sig_atomic_t gUsed[kSlots];

void RemoveTemporariesAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (gUsed[i]) unlink(gNames[i]);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kTerminationSignals) sigaddset(&set, s);
  return set;
}

}  // namespace

void QRVInstallSignalHandlers() {
  signal(SIGXFSZ, SIG_IGN);
  for (int s : kTerminationSignals) {
    struct sigaction current;
    // A signal ignored by whoever started the tool (nohup) stays ignored.
    if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

int QRVRegisterTemporary(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    std::strcpy(gNames[i], path);
    gUsed[i] = 1;
    return i;
  }
  return -1;
}

void QRVUnregisterTemporary(int slot) {
  if (slot >= 0 && slot < kSlots) gUsed[slot] = 0;
}

void QRVHoldTerminationSignals() {
  const sigset_t set = TerminationSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void QRVReleaseTerminationSignals() {
  const sigset_t set = TerminationSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
