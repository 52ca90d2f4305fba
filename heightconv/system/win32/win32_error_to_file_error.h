// The one place where Windows error codes become FileError values.
#pragma once

#include <cstdint>

#include "heightconv/system/file_services.h"

namespace heightconv::system {

// `error` is a value of GetLastError().
FileError FileErrorFromWin32(std::uint32_t error);

}  // namespace heightconv::system
