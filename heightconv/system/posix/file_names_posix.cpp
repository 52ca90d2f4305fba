// A narrow name is the file system's bytes: nothing to convert, nothing lost.
#include "heightconv/system/file_services.h"

namespace heightconv::system {

std::filesystem::path NativePath(const char* name) { return std::filesystem::path(name); }

bool NarrowName(const std::filesystem::path& native, std::string* narrow) {
    *narrow = native.native();
    return true;
}

}  // namespace heightconv::system
