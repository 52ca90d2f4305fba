// Standard streams that carry bytes untranslated on every platform.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// Puts `stream` (stdin, stdout or stderr) into binary mode where the C
// runtime has a text mode, which would turn CR LF into LF and stop reading at
// the first Ctrl-Z. Nothing to do on POSIX.
void UseBinaryMode(std::FILE* stream);

// The size of the regular file that `stream` reads, such as standard input
// redirected from a file; false for a pipe, a terminal or a device, whose
// size is known only at their end.
bool RegularFileSize(std::FILE* stream, std::uint64_t* size);

}  // namespace platform
