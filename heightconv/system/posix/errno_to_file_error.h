// The one place where POSIX error numbers become FileError values.
#pragma once

#include "heightconv/system/file_services.h"

namespace heightconv::system {

FileError FileErrorFromErrno(int error);

}  // namespace heightconv::system
