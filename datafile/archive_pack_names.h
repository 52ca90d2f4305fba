// How a name found in a directory on disk is spelled in the layer's
// narrow-character paths, the spelling that DataFile::Open receives and the
// archive stores.
#pragma once

#include <filesystem>
#include <string>

namespace datafile {

// The bytes of the name on POSIX; the ANSI code page on Windows, as the
// narrow-character file calls take it. False when the name has no exact
// spelling there.
bool NarrowEntryName(const std::filesystem::path& name, std::string* narrow);

// The path that a narrow-character path names, for the file system calls.
std::filesystem::path NativeFromNarrow(const char* narrow);

}  // namespace datafile
