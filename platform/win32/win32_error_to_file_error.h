// The one place where Windows error codes become FileError values.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace platform {

// `error` is a value of GetLastError().
FileError FileErrorFromWin32(std::uint32_t error);

}  // namespace platform
