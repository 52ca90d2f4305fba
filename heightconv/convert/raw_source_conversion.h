// The conversion once the source file is open. ConvertRawToTga opens the
// source and hands over; tests call this directly with streams whose reads
// fall short, which no file on disk does on demand.
#pragma once

#include <cstdint>
#include <istream>

namespace heightconv {

// As ConvertRawToTga after a successful open of `source`.
bool ConvertOpenRawSource(std::istream& source, const char* destPath, std::int32_t width,
                          std::int32_t height);

}  // namespace heightconv
