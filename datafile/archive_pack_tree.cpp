#include "datafile/archive_pack_tree.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "datafile/archive_format.h"
#include "platform/file_services.h"

namespace datafile {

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
        case PackProblem::LinkLeavesTree:
            return "is a symbolic link that leads outside the directory being packed";
        case PackProblem::BackslashInName:
            return "has a backslash in its name, which no lookup can find";
        case PackProblem::PathTooLong:
            return "has a path longer than 1023 bytes, which no lookup can find";
        case PackProblem::TooDeep:
            return "is more than 16 levels deep, which no lookup can find";
        case PackProblem::UnspelledName:
            return "has a name that narrow-character paths cannot spell";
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

// Whether `link` resolves to a place under `rootReal` (itself included). A link
// that cannot be resolved is left to the checks of what it leads to.
bool LinkLeadsInside(const fs::path& link, const fs::path& rootReal) {
    std::error_code error;
    fs::path target = fs::canonical(link, error);
    if (error) return true;
    auto [rootEnd, targetAt] =
        std::mismatch(rootReal.begin(), rootReal.end(), target.begin(), target.end());
    (void)targetAt;
    return rootEnd == rootReal.end();
}

// A child of a directory being collected, with its path as the file system
// takes it.
struct Found {
    PackEntry entry;
    fs::path native;
};

bool CollectChildren(PackEntry* directory, const fs::path& native, std::size_t pathLength,
                     std::uint32_t depth, const fs::path& rootReal, PackFailure* failure);

// Reads the entries of `directory` (at `native` on disk), sorted by stored
// name; fails on a name that narrow-character paths cannot spell.
bool ReadChildren(const PackEntry& directory, const fs::path& native, std::vector<Found>* found,
                  PackFailure* failure) {
    std::error_code error;
    fs::directory_iterator it(native, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        Found child;
        child.native = it->path();
        std::string name;
        bool spelled = platform::NarrowName(child.native.filename(), &name);
        child.entry.source = directory.source + "/" + name;
        if (!spelled) return Fail(failure, PackProblem::UnspelledName, child.entry.source);
        child.entry.name = StoredName(name);
        found->push_back(std::move(child));
    }
    if (error) {
        return Fail(failure, PackProblem::Unreadable, directory.source, FromErrorCode(error));
    }
    std::sort(found->begin(), found->end(),
              [](const Found& a, const Found& b) { return a.entry.name < b.entry.name; });
    return true;
}

// Two names a lookup cannot tell apart; `found` is sorted by stored name.
bool CheckDistinctNames(const std::vector<Found>& found, PackFailure* failure) {
    for (std::size_t i = 1; i < found.size(); ++i) {
        if (found[i - 1].entry.name == found[i].entry.name) {
            return Fail(failure, PackProblem::SameName, found[i].entry.source,
                        platform::FileError::None, found[i - 1].entry.source);
        }
    }
    return true;
}

// A name, depth and path length that a lookup can find.
bool CheckFindable(const PackEntry& child, std::uint32_t depth, std::size_t childLength,
                   PackFailure* failure) {
    if (child.name.find('\\') != std::string::npos) {
        return Fail(failure, PackProblem::BackslashInName, child.source);
    }
    if (depth + 1 > kArchiveMaxComponents) return Fail(failure, PackProblem::TooDeep, child.source);
    if (childLength >= kArchivePathBuffer) {
        return Fail(failure, PackProblem::PathTooLong, child.source);
    }
    return true;
}

// Inside the tree, and a directory with everything under it or a regular
// file under 4 GiB.
bool CheckKind(Found& each, std::size_t childLength, std::uint32_t depth, const fs::path& rootReal,
               PackFailure* failure) {
    PackEntry& child = each.entry;
    std::error_code error;
    // A link out of the tree would pack files the caller never named.
    if (fs::is_symlink(fs::symlink_status(each.native, error)) &&
        !LinkLeadsInside(each.native, rootReal)) {
        return Fail(failure, PackProblem::LinkLeavesTree, child.source);
    }
    fs::file_status status = fs::status(each.native, error);
    if (error) return Fail(failure, PackProblem::Unreadable, child.source, FromErrorCode(error));
    if (fs::is_directory(status)) {
        child.isDirectory = true;
        return CollectChildren(&child, each.native, childLength, depth + 1, rootReal, failure);
    }
    if (!fs::is_regular_file(status)) return Fail(failure, PackProblem::NotAFile, child.source);
    std::uintmax_t size = fs::file_size(each.native, error);
    if (error) return Fail(failure, PackProblem::Unreadable, child.source, FromErrorCode(error));
    if (size > UINT32_MAX) return Fail(failure, PackProblem::FileTooLarge, child.source);
    return true;
}

// Fills the children of `directory` (at `native` on disk), whose path in the
// archive is `pathLength` bytes long and has `depth` components. `rootReal` is
// the tree's root with every link resolved.
bool CollectChildren(PackEntry* directory, const fs::path& native, std::size_t pathLength,
                     std::uint32_t depth, const fs::path& rootReal, PackFailure* failure) {
    std::vector<Found> found;
    if (!ReadChildren(*directory, native, &found, failure)) return false;
    if (!CheckDistinctNames(found, failure)) return false;
    for (Found& each : found) {
        const std::size_t childLength = pathLength + (depth == 0 ? 0 : 1) + each.entry.name.size();
        if (!CheckFindable(each.entry, depth, childLength, failure)) return false;
        if (!CheckKind(each, childLength, depth, rootReal, failure)) return false;
        directory->children.push_back(std::move(each.entry));
    }
    return true;
}

}  // namespace

bool CollectPackTree(const char* dir, PackEntry* root, PackFailure* failure) {
    *root = PackEntry{};
    root->source = dir;
    root->isDirectory = true;
    fs::path native = platform::NativePath(dir);
    std::error_code error;
    fs::file_status status = fs::status(native, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        return Fail(failure, PackProblem::Unreadable, root->source, FromErrorCode(error));
    }
    if (!fs::is_directory(status)) return Fail(failure, PackProblem::NotADirectory, root->source);
    fs::path rootReal = fs::canonical(native, error);
    if (error) return Fail(failure, PackProblem::Unreadable, root->source, FromErrorCode(error));
    return CollectChildren(root, native, 0, 0, rootReal, failure);
}

}  // namespace datafile
