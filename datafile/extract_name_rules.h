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

// What is wrong with a stored name, for extract (which refuses the archive)
// and test (which calls it damage): null for a name pack could have written
// and extract takes; else words such as "is no name a file can safely have here".
// Beyond IsExtractableName, a lower-case ASCII letter: pack upper-cases every
// name and a lookup upper-cases what it seeks, so no lookup finds it.
const char* StoredNameProblem(const char* name, std::size_t length, NameRules rules);

// Words for a second entry of one directory whose name upper-cases like an
// earlier one's: the lookup finds only the first, and extract would write
// one file over the other.
inline constexpr char kDuplicateNameProblem[] =
    "has the same name as an earlier entry of its directory";

}  // namespace datafile
