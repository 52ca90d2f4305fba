// The standard descriptors 0, 1 and 2, open before any file is.
//
// A program started with one of them closed (`>&-`, as cron jobs and daemons
// may be started) would get the first file it opens as that descriptor, and
// what it writes to the stream (a `-v` line, a message) would land in the
// file: an archive that takes its own progress lines, say. Every program
// calls OpenStandardDescriptors() first thing in main, before anything opens
// a file (or a socket, a window system's connection included).
//
// POSIX: a closed one gets /dev/null opened onto it, in the direction that
// keeps it acting as the closed descriptor did: standard input write-only,
// standard output and standard error read-only, so that a read or write
// through it still fails with EBADF and the program reports or ignores that
// as it always has; only no file can take the slot any more. Where /dev/null
// cannot be opened (a chroot without it), the unused end of a new pipe fills
// the slot in the same way. False only when neither can be had; the program
// then ends with its failure status before it touches any file.
//
// Windows: nothing to do, and true. Files are handles, and no handle takes a
// standard stream's place: the standard handles are the process's own, not
// the lowest free numbers, and the C runtime marks its descriptors 0, 1 and
// 2 as open at start even when no handle stands behind them, so that no later
// open of the runtime gets one of them.
#pragma once

namespace heightconv::system {

bool OpenStandardDescriptors();

}  // namespace heightconv::system
