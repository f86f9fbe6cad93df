// Signal handling shared by every tool.
#ifndef QRV_SIGNALS_H
#define QRV_SIGNALS_H

// Called first thing in every tool. SIGXFSZ is ignored, so that a write past
// the file-size limit fails (EFBIG) and takes its normal error path instead
// of killing the process. Every signal that ends the process by default and
// can be caught (SIGINT, SIGTERM, SIGHUP, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGPIPE) removes the temporary names registered below
// and then ends the process as the signal would have.
void QRVInstallSignalHandlers();

// A temporary file name to remove if the process is ended by one of those
// signals. Returns a slot for QRVUnregisterTemporary, or -1 when every slot
// is taken (the name is then not removed by a signal).
int QRVRegisterTemporary(const char* path);
void QRVUnregisterTemporary(int slot);

// Holds back those signals (for a short step that must not be
// cut in half, such as naming a finished file) and lets them through again;
// a signal that came meanwhile takes effect when they are let through.
void QRVHoldTerminationSignals();
void QRVReleaseTerminationSignals();

#endif
