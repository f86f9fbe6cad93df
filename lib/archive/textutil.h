// Byte-string utilities in the POSIX locale: only the 26 ASCII letters have a
// case and only the six ASCII white-space characters are white space.
#ifndef QRV_TEXTUTIL_H
#define QRV_TEXTUTIL_H

#include <string>

char makelowercase(char c);
char makeuppercase(char c);
std::string strtolower(const std::string& text);
std::string strtoupper(const std::string& text);

// True when the whole text matches the whole pattern ('?' one byte, '*' any
// run); an empty text or pattern never matches.
bool MatchWithWildcards(const std::string& text, const std::string& pattern);

// True when at least one byte is not white space.
bool AnyNonWhitespace(const std::string& text);

#endif
