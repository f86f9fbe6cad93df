// The sections of zgidump's report that go beyond the header lines: the
// palette bytes, the palette table and the raw rows. All of them print on
// standard output; the row dump's complaints go to standard error.
#ifndef QRV_ZGIDUMP_REPORT_H
#define QRV_ZGIDUMP_REPORT_H

#include "zgi.h"

// The palette entries as they lie in the file, 16 bytes to a line.
void PrintPaletteBytes(const ZGIPointers& pointers);

// A heading and one line per entry converted into the pixmap: the 16-bit
// value, its 5-bit parts and the converted 8-bit values.
void PrintPaletteTable(const ZGIPointers& pointers, const RGBA_Pixmap8& pixmap);

// One line per row of the row data, at most offsetY rows, taking each row's
// length at face value. Never reads outside the resource: a row that reaches
// past the end is shown up to the end, followed by two warning lines.
void PrintImageRowBytes(const ZGIPointers& pointers);

#endif
