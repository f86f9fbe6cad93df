/*
 * Lowers only the soft RLIMIT_AS, never raising it, to the process's current size from
 * /proc/self/statm plus the headroom, and restores the saved limits on destruction.
 */
#include "address_space_cap.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr rlim_t kHeadroom = rlim_t{256} << 20;

}  // namespace

AddressSpaceCap::AddressSpaceCap() {
  getrlimit(RLIMIT_AS, &saved_);
  unsigned long pages = 0;
  if (FILE* statm = fopen("/proc/self/statm", "r")) {
    if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
    fclose(statm);
  }
  // Without a readable size the limit is left untouched.
  if (pages == 0) return;
  rlimit capped = saved_;
  const rlim_t wanted = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + kHeadroom;
  if (capped.rlim_cur == RLIM_INFINITY || capped.rlim_cur > wanted) capped.rlim_cur = wanted;
  setrlimit(RLIMIT_AS, &capped);
}

AddressSpaceCap::~AddressSpaceCap() { setrlimit(RLIMIT_AS, &saved_); }
