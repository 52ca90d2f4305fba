// A narrow name is the file system's bytes: nothing to convert, nothing lost.
#include "heightconv/system/file_services.h"
#include "heightconv/system/path_rules.h"

namespace heightconv::system {

std::filesystem::path NativePath(const char* name) { return std::filesystem::path(name); }

bool NarrowName(const std::filesystem::path& native, std::string* narrow) {
    *narrow = native.native();
    return true;
}

// Paths as the platform's file dialogs give them.
extern const char kPathSeparators[] = "/";
extern const bool kPathsHaveDrives = false;

}  // namespace heightconv::system
