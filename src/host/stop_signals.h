// The signals that end a run: each of those whose default is to end the process and that a
// terminal, a closed session or `kill` sends (HUP, INT, QUIT, TERM, USR1, USR2, ALRM, VTALRM,
// PROF) is caught, so that the run stops at its next step and finishes its files, and the status
// is then 128 + the signal's number, as a shell reports a killed program. A signal that was
// ignored when the program started (nohup, a background job's SIGINT) stays ignored.
#pragma once
#include <atomic>

namespace vd::host {

// Installs the handlers; `signalled` takes the number of the last signal that came.
void catchStopSignals(std::atomic<int>& signalled);

// Readable from the first signal on (for poll(); -1 before catchStopSignals). Never drained.
int stopSignalFd();

// How many signals have come (a second one while the files are finished cuts that short).
unsigned stopSignalCount();

}  // namespace vd::host
