// Paths the converter holds as narrow strings (the names it is given, the
// texts of the dialog's fields) as the standard library's paths, and back.
// On Windows a narrow name is in the ANSI code page, which the programs'
// manifests make UTF-8; the library's own narrow conversions there do not
// follow it, so every narrow path goes through these two. Elsewhere a narrow
// name is the file system's bytes.
#pragma once

#include <filesystem>
#include <string>

namespace heightconv {

std::filesystem::path PathFromNarrow(const std::string& narrow);
// Empty when the path has no narrow spelling.
std::string NarrowFromPath(const std::filesystem::path& path);

}  // namespace heightconv
