// Caps the process's address space at what it uses now plus 256 MiB for the
// length of a scope, so that an allocation of the gigabytes a hostile length
// asks for fails visibly ("Memory allocation error") instead of succeeding
// quietly on an overcommitting host.
#ifndef QRV_TEST_ADDRESS_SPACE_CAP_H
#define QRV_TEST_ADDRESS_SPACE_CAP_H

#ifndef _WIN32
#include <sys/resource.h>
#endif

class AddressSpaceCap {
 public:
  AddressSpaceCap();
  ~AddressSpaceCap();
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

 private:
#ifndef _WIN32
  rlimit saved_;
#endif
};

#endif
