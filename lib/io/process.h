// What every tool does first.
#ifndef QRV_PROCESS_H
#define QRV_PROCESS_H

// Installs the termination handling (signals.h) and puts the standard
// streams in binary mode where the system has a text mode (Windows), so that
// no byte written or read is changed on the way: no CR before LF, PAM and
// PNG on standard output intact; on a Windows console, the text shows as
// the UTF-8 it is.
void QRVStartTool();

#endif
