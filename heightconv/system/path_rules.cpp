#include "heightconv/system/path_rules.h"

#include "heightconv/system/file_services.h"

namespace heightconv::system {

std::string FullPathOf(const std::string& path) {
    std::string full;
    return Files().AbsolutePath(path.c_str(), &full) && !full.empty() ? full : path;
}

bool IsFolder(const std::string& path) {
    PathKind kind;
    return Files().Examine(path.c_str(), &kind) && kind == PathKind::Directory;
}

bool IsRegularFile(const std::string& path) {
    PathKind kind;
    return !path.empty() && Files().Examine(path.c_str(), &kind) && kind == PathKind::File;
}

}  // namespace heightconv::system
