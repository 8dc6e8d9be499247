// SPDX-License-Identifier: MIT
// A temporary file that an interrupted program removes: while one is
// named here, SIGINT, SIGTERM and SIGHUP remove it and then end the
// program by the same signal, as its default action would, so that the
// shell sees which. A signal that was ignored when the program started
// stays ignored. On Windows, Ctrl+C and Ctrl+Break are marked while a
// file is named, and acted on by endIfInterrupted(): the file is removed
// and the program ends with STATUS_CONTROL_C_EXIT, as Windows ends an
// interrupted program; with no file named they end it at once.
#ifndef D88CUT_FILE_SIGNAL_CLEANUP_H
#define D88CUT_FILE_SIGNAL_CLEANUP_H

namespace platform {

// Holds SIGINT, SIGTERM and SIGHUP back until releaseSignals(), so that a
// file created and named in between is either not yet made or named when
// one comes: a signal cannot fall between the two. Nothing on Windows,
// whose handler only marks an interruption.
void holdSignals();
void releaseSignals();

// Names the temporary file (a path of fewer than 4200 bytes, as given to
// the call that made it; the working directory does not change).
void removeOnSignal(const char* path);

// From here on a signal removes nothing: the file was renamed or removed.
// On Windows an interruption marked meanwhile then ends the program.
void keepOnSignal();

// Between the steps of writing the file: on Windows, ends the program as
// above if it was interrupted. Nothing elsewhere, where the signal acts.
void endIfInterrupted();

}  // namespace platform

#endif
