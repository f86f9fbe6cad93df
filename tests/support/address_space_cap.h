// Caps the process's address space at what it uses now plus 256 MiB for the
// length of a scope, so that an allocation of the gigabytes a hostile length
// asks for fails visibly ("Memory allocation error") instead of succeeding
// quietly on an overcommitting host.
#ifndef QRV_TEST_ADDRESS_SPACE_CAP_H
#define QRV_TEST_ADDRESS_SPACE_CAP_H

#include <sys/resource.h>

class AddressSpaceCap {
 public:
  AddressSpaceCap();
  ~AddressSpaceCap();
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

 private:
  rlimit saved_;
};

#endif
