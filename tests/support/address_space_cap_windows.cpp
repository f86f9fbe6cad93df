// Windows has no address-space limit a process can set on itself; the tests
// that need one are skipped there.
#include <stdexcept>

#include "address_space_cap.h"

AddressSpaceCap::AddressSpaceCap() {
  throw std::runtime_error("no address-space limit on Windows");
}

AddressSpaceCap::~AddressSpaceCap() {}
