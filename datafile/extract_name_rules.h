// Which stored names extract may write under its directory. A hostile
// archive can hold any bytes as a name; only a name that is one plain entry
// of its directory on every platform is taken, so that no joined path can
// leave the directory: not "." or "..", nothing with a separator (either
// one, since the file services turn '\' into '/'), no drive prefix or
// stream name (':'), and on Windows nothing that the system would shorten
// or take for a device ("a.", "x ", "CON", "nul.txt").
#pragma once

#include <cstddef>

namespace datafile {

enum class NameRules { Portable, Windows };

#ifdef _WIN32
inline constexpr NameRules kNativeNameRules = NameRules::Windows;
#else
inline constexpr NameRules kNativeNameRules = NameRules::Portable;
#endif

// Whether `name` (`length` bytes, no terminator needed) may be written as an
// entry of a directory.
bool IsExtractableName(const char* name, std::size_t length, NameRules rules);

}  // namespace datafile
