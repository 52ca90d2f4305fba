// Copying bytes out of a read-only mapped view when the file behind it may
// have been shortened.
//
// On POSIX the sharing modes are advisory locks: another program may cut a
// file short while it is mapped, and touching a page that no longer has file
// behind it raises SIGBUS. On Windows a file with a mapped view cannot be
// shortened, so a view stays readable until it is unmapped.
#pragma once

#include <cstddef>

namespace platform {

// Copies `count` bytes from `view` (inside a mapped view) to `to`. False when
// part of them no longer has file behind it; `to` then holds an unspecified
// prefix. On POSIX the first copy installs a SIGBUS handler, once: it passes
// every SIGBUS but a fault inside the calling thread's copy to the handler
// that was there before. It never replaces a handler that the program
// installs after it: while the guard is not in the slot, a copy goes on
// without it (the kernel copies the bytes, and a page without file behind it
// fails the copy instead of raising SIGBUS), or, where the kernel refuses
// that copy, fails as a cut view does. A program that changes the handler
// while another thread copies gets that copy's fault itself. Copies may run
// on several threads at once.
bool CopyFromView(void* to, const void* view, std::size_t count);

}  // namespace platform
