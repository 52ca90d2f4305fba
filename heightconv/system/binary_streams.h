// Standard streams that carry bytes untranslated on every platform.
#pragma once

#include <cstdio>

namespace heightconv::system {

// Puts `stream` (stdin, stdout or stderr) into binary mode where the C
// runtime has a text mode, which would turn CR LF into LF and stop reading at
// the first Ctrl-Z. Nothing to do on POSIX.
void UseBinaryMode(std::FILE* stream);

}  // namespace heightconv::system
