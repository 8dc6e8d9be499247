// SPDX-License-Identifier: MIT
// A temporary file that an interrupted program removes: while one is
// named here, SIGINT, SIGTERM and SIGHUP remove it and then end the
// program by the same signal, as its default action would, so that the
// shell sees which. A signal that was ignored when the program started
// stays ignored. Nothing is done on Windows.
#ifndef D88CUT_FILE_SIGNAL_CLEANUP_H
#define D88CUT_FILE_SIGNAL_CLEANUP_H

namespace platform {

// Names the temporary file (a path of fewer than 64 bytes, as given to
// the call that made it; the working directory does not change).
void removeOnSignal(const char* path);

// From here on a signal removes nothing: the file was renamed or removed.
void keepOnSignal();

}  // namespace platform

#endif
