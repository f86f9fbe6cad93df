// Signals: the file-size limit as an error, termination without leftovers.
#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Enough for every file of a batch of replacements (QRV_SAFE_BATCH_FILES)
// and the few written at the same time besides.
constexpr int kSlots = 264;
// Every signal whose default action ends the process and that can be caught.
constexpr int kTerminationSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGXCPU, SIGUSR1,
                                       SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGPIPE};

// Written by the main program, read by the handler: a slot's name is
// complete before it is marked as used, and freed only after it is marked
// free again.
char* volatile gNames[kSlots];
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
  for (int i = 0; i < kSlots; ++i) {
    if (gUsed[i]) continue;
    char* name = strdup(path);
    if (name == nullptr) return -1;
    gNames[i] = name;
    gUsed[i] = 1;
    return i;
  }
  return -1;
}

void QRVUnregisterTemporary(int slot) {
  if (slot < 0 || slot >= kSlots || !gUsed[slot]) return;
  gUsed[slot] = 0;
  char* name = gNames[slot];
  gNames[slot] = nullptr;
  free(name);
}

void QRVHoldTerminationSignals() {
  const sigset_t set = TerminationSet();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void QRVReleaseTerminationSignals() {
  const sigset_t set = TerminationSet();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}
