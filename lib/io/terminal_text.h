// Text bound for a terminal: control bytes from a file (a type code, a file
// name) must not reach it raw, where they could move the cursor, hide text
// or reset the terminal.
#ifndef QRV_TERMINAL_TEXT_H
#define QRV_TERMINAL_TEXT_H

#include <string>
#include <string_view>

// `text` with each control byte (below 0x20 but for the tab, 0x7F, and the
// two-byte UTF-8 forms of the controls 0x80-0x9F) written as a backslash and
// three octal digits, as \033 for ESC. Every other byte stays as it is.
std::string QRVEscapeForTerminal(std::string_view text);

// True when `text` holds a byte that QRVEscapeForTerminal would change.
bool QRVNeedsTerminalEscape(std::string_view text);

#endif
