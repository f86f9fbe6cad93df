// Signals: the file-size limit as an error, termination without leftovers.
#include "signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Enough for every file of a batch of replacements (QRV_SAFE_BATCH_FILES)
// and the few written at the same time besides.
constexpr int kSlots = 264;
// Every signal whose default action ends the process and that can be caught.
constexpr int kTerminationSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGXCPU, SIGUSR1,
                                       SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGPIPE};

// A slot is free, taken (its name being written or freed) or used (its
// name complete): the handler reads only used slots' names, and threads
// registering at once each take a slot of their own.
enum : int { kFree = 0, kTaken = 1, kUsed = 2 };
static_assert(std::atomic<int>::is_always_lock_free, "slot states are read in a signal handler");
char* volatile gNames[kSlots];
std::atomic<int> gState[kSlots];

void RemoveTemporariesAndDie(int signal) {
  for (int i = 0; i < kSlots; ++i)
    if (gState[i].load() == kUsed) unlink(gNames[i]);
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
  char* name = strdup(path);
  if (name == nullptr) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gState[i].compare_exchange_strong(expected, kTaken)) continue;
    gNames[i] = name;
    gState[i].store(kUsed);
    return i;
  }
  free(name);
  return -1;
}

void QRVUnregisterTemporary(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  int expected = kUsed;
  if (!gState[slot].compare_exchange_strong(expected, kTaken)) return;
  char* name = gNames[slot];
  gNames[slot] = nullptr;
  gState[slot].store(kFree);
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
