// A path as list and -v print it: a tab, CR, LF and backslash in a name
// escaped as \t, \r, \n and \\, so that every file stays one line of
// tab-separated fields, whatever bytes its name holds.
#pragma once

#include <cstdio>

namespace datafile::tool {

// Writes `path` so escaped to `out`, standard output unless told.
void PrintEscapedPath(const char* path, std::FILE* out = stdout);

}  // namespace datafile::tool
