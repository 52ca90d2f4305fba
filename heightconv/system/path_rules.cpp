/*
 * The text functions cut at the last separator or dot and never touch the disk; the other three go
 * through Files() and turn a failed call into a plain answer, the path as given or false.
 */
#include "heightconv/system/path_rules.h"

#include "heightconv/system/file_services.h"

namespace heightconv::system {

std::string FileNameOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of(kPathSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileTitleOf(const std::string& fileName) {
    const std::string::size_type dot = fileName.rfind('.');
    // "a.tar.gz" has its last dot at 5 and gives "a.tar"; ".profile" has it at 0 and stays whole.
    if (dot == std::string::npos || dot == 0) return fileName;
    return fileName.substr(0, dot);
}

std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of(kPathSeparators);
    if (slash == std::string::npos) return {};
    // The root keeps its separator: "/", and "C:\" on Windows.
    const bool root = slash == 0 || (kPathsHaveDrives && slash == 2 && path[1] == ':');
    return path.substr(0, root ? slash + 1 : slash);
}

std::string FullPathOf(const std::string& path) {
    std::string full;
    return Files().AbsolutePath(path.c_str(), &full) && !full.empty() ? full : path;
}

bool IsFolder(const std::string& path) {
    PathKind kind;
    // `kind` starts without a value, so it may be read only after Examine has succeeded: the order
    // of the two tests matters.
    return Files().Examine(path.c_str(), &kind) && kind == PathKind::Directory;
}

bool IsRegularFile(const std::string& path) {
    PathKind kind;
    return !path.empty() && Files().Examine(path.c_str(), &kind) && kind == PathKind::File;
}

}  // namespace heightconv::system
