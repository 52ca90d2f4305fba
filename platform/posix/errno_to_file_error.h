// The one place where POSIX error numbers become FileError values.
#pragma once

#include "platform/file_services.h"

namespace platform {

FileError FileErrorFromErrno(int error);

}  // namespace platform
