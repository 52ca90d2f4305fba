#include "datafile/archive_pack_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "datafile/archive_format.h"

namespace fs = std::filesystem;

const char* DescribePackProblem(PackProblem problem) {
    switch (problem) {
        case PackProblem::None:
            return "no problem";
        case PackProblem::NotADirectory:
            return "is not a directory";
        case PackProblem::Unreadable:
            return "cannot be read";
        case PackProblem::NotAFile:
            return "is neither a regular file nor a directory";
        case PackProblem::BackslashInName:
            return "has a backslash in its name, which no lookup can find";
        case PackProblem::PathTooLong:
            return "has a path longer than 1023 bytes, which no lookup can find";
        case PackProblem::TooDeep:
            return "is more than 16 levels deep, which no lookup can find";
        case PackProblem::SameName:
            return "has the same upper-case name as";
        case PackProblem::FileTooLarge:
            return "is 4 GiB or larger";
        case PackProblem::ArchiveTooLarge:
            return "would make the archive 4 GiB or larger";
        case PackProblem::UnknownFlags:
            return "cannot have archive flags other than scrambled and compressed";
        case PackProblem::WriteFailed:
            return "cannot be written";
        case PackProblem::NoMemory:
            return "cannot be written: out of memory";
    }
    return "cannot be packed";
}

namespace {

platform::FileError FromErrorCode(const std::error_code& error) {
    if (error == std::errc::no_such_file_or_directory) return platform::FileError::NotFound;
    if (error == std::errc::permission_denied) return platform::FileError::AccessDenied;
    if (error == std::errc::not_enough_memory) return platform::FileError::OutOfMemory;
    return platform::FileError::Io;
}

bool Fail(PackFailure* failure, PackProblem problem, const std::string& path,
          platform::FileError error = platform::FileError::None, const std::string& other = {}) {
    *failure = PackFailure{problem, path, other, error};
    return false;
}

std::string StoredName(const std::string& name) {
    std::string stored = name;
    for (char& c : stored) c = ArchiveUpperCase(c);
    return stored;
}

// Fills the children of `directory`, whose path in the archive is
// `pathLength` bytes long and has `depth` components.
bool CollectChildren(PackEntry* directory, std::size_t pathLength, std::uint32_t depth,
                     PackFailure* failure) {
    std::error_code error;
    fs::directory_iterator it(directory->source, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        PackEntry child;
        child.name = StoredName(it->path().filename().string());
        child.source = it->path().string();
        directory->children.push_back(std::move(child));
    }
    if (error)
        return Fail(failure, PackProblem::Unreadable, directory->source, FromErrorCode(error));

    auto& children = directory->children;
    std::sort(children.begin(), children.end(),
              [](const PackEntry& a, const PackEntry& b) { return a.name < b.name; });
    for (std::size_t i = 0; i < children.size(); ++i) {
        PackEntry& child = children[i];
        if (i > 0 && children[i - 1].name == child.name) {
            return Fail(failure, PackProblem::SameName, child.source, platform::FileError::None,
                        children[i - 1].source);
        }
        std::size_t childLength = pathLength + (depth == 0 ? 0 : 1) + child.name.size();
        if (child.name.find('\\') != std::string::npos) {
            return Fail(failure, PackProblem::BackslashInName, child.source);
        }
        if (depth + 1 > kArchiveMaxComponents)
            return Fail(failure, PackProblem::TooDeep, child.source);
        if (childLength >= kArchivePathBuffer) {
            return Fail(failure, PackProblem::PathTooLong, child.source);
        }

        fs::file_status status = fs::status(child.source, error);
        if (error)
            return Fail(failure, PackProblem::Unreadable, child.source, FromErrorCode(error));
        if (fs::is_directory(status)) {
            child.isDirectory = true;
            if (!CollectChildren(&child, childLength, depth + 1, failure)) return false;
        } else if (fs::is_regular_file(status)) {
            std::uintmax_t size = fs::file_size(child.source, error);
            if (error) {
                return Fail(failure, PackProblem::Unreadable, child.source, FromErrorCode(error));
            }
            if (size > UINT32_MAX) return Fail(failure, PackProblem::FileTooLarge, child.source);
        } else {
            return Fail(failure, PackProblem::NotAFile, child.source);
        }
    }
    return true;
}

}  // namespace

bool CollectPackTree(const char* dir, PackEntry* root, PackFailure* failure) {
    *root = PackEntry{};
    root->source = dir;
    root->isDirectory = true;
    std::error_code error;
    fs::file_status status = fs::status(root->source, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return Fail(failure, PackProblem::Unreadable, root->source, FromErrorCode(error));
    }
    if (!fs::is_directory(status)) return Fail(failure, PackProblem::NotADirectory, root->source);
    return CollectChildren(root, 0, 0, failure);
}
