// The wildcard match exactly as its rules are stated: a recursive walk that
// copies the remainders for every attempt. Exponential in the number of
// asterisks; kept only to check the library's matcher against it.
#ifndef QRV_TEST_WILDCARD_REFERENCE_H
#define QRV_TEST_WILDCARD_REFERENCE_H

#include <string>

bool ReferenceMatchWithWildcards(const std::string& text, const std::string& pattern);

#endif
