/*
 * Converts names to native paths, turning backslashes into slashes (`a\b` becomes `a/b`), and back
 * without any change.
 */
#include <algorithm>

#include "platform/file_services.h"

namespace platform {

std::filesystem::path NativePath(const char* name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return std::filesystem::path(path);
}

bool NarrowName(const std::filesystem::path& native, std::string* narrow) {
    *narrow = native.native();
    return true;
}

}  // namespace platform
