#include "datafile/archive_pack_tree.h"

#include <algorithm>

#include "datafile/archive_format.h"
#include "platform/file_services.h"

namespace datafile {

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
            return "cannot be packed: out of memory";
    }
    return "cannot be packed";
}

namespace {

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

// The components of a resolved path, either separator dividing them.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> components(1);
    for (char c : path) {
        if (IsArchiveSeparator(c)) {
            components.emplace_back();
        } else {
            components.back() += c;
        }
    }
    return components;
}

// Whether the link at `link` leads to a place under `rootReal` (itself
// included). A link that leads nowhere is left to the checks of its kind.
bool LinkLeadsInside(const std::string& link, const std::vector<std::string>& rootReal) {
    std::string target;
    if (!platform::Files().ResolvePath(link.c_str(), &target)) return true;
    std::vector<std::string> components = Components(target);
    return components.size() >= rootReal.size() &&
           std::equal(rootReal.begin(), rootReal.end(), components.begin());
}

// A child of a directory being collected, with what the listing told of it.
struct Found {
    PackEntry entry;
    platform::DirectoryEntry listed;
};

// The children of `directory` with their stored names, in byte-wise order of
// those names. A root that is missing or no directory is NotADirectory.
bool ListChildren(const PackEntry& directory, bool isRoot, std::vector<Found>* found,
                  PackFailure* failure) {
    std::vector<platform::DirectoryEntry> listed;
    if (!platform::Files().ListDirectory(directory.source.c_str(), &listed)) {
        platform::FileError error = platform::Files().LastError();
        if (isRoot && error == platform::FileError::NotFound) {
            return Fail(failure, PackProblem::NotADirectory, directory.source);
        }
        return Fail(failure, PackProblem::Unreadable, directory.source, error);
    }
    for (platform::DirectoryEntry& each : listed) {
        Found child;
        child.entry.source = directory.source + "/" + each.name;
        if (!each.spelled) return Fail(failure, PackProblem::UnspelledName, child.entry.source);
        child.entry.name = StoredName(each.name);
        child.listed = std::move(each);
        found->push_back(std::move(child));
    }
    std::sort(found->begin(), found->end(),
              [](const Found& a, const Found& b) { return a.entry.name < b.entry.name; });
    for (std::size_t i = 1; i < found->size(); ++i) {
        const PackEntry& before = (*found)[i - 1].entry;
        const PackEntry& entry = (*found)[i].entry;
        if (before.name == entry.name) {
            return Fail(failure, PackProblem::SameName, entry.source, platform::FileError::None,
                        before.source);
        }
    }
    return true;
}

// Whether a lookup can find `child`, whose path in the archive is
// `childLength` bytes long and has `depth` + 1 components.
bool Reachable(const PackEntry& child, std::size_t childLength, std::uint32_t depth,
               PackFailure* failure) {
    if (child.name.find('\\') != std::string::npos) {
        return Fail(failure, PackProblem::BackslashInName, child.source);
    }
    if (depth + 1 > kArchiveMaxComponents) {
        return Fail(failure, PackProblem::TooDeep, child.source);
    }
    if (childLength >= kArchivePathBuffer) {
        return Fail(failure, PackProblem::PathTooLong, child.source);
    }
    return true;
}

// Where a tree is collected from: its root with every link resolved.
struct Tree {
    std::vector<std::string> rootReal;
};

bool CollectChildren(const Tree& tree, PackEntry* directory, std::size_t pathLength,
                     std::uint32_t depth, PackFailure* failure);

// Takes in one listed child: a file as it is, a directory with its tree.
bool CollectChild(const Tree& tree, Found& each, std::size_t childLength, std::uint32_t depth,
                  PackFailure* failure) {
    PackEntry& child = each.entry;
    // A link out of the tree would pack files the caller never named.
    if (each.listed.link && !LinkLeadsInside(child.source, tree.rootReal)) {
        return Fail(failure, PackProblem::LinkLeavesTree, child.source);
    }
    switch (each.listed.kind) {
        case platform::EntryKind::Directory:
            child.isDirectory = true;
            return CollectChildren(tree, &child, childLength, depth + 1, failure);
        case platform::EntryKind::File:
            if (each.listed.size > UINT32_MAX) {
                return Fail(failure, PackProblem::FileTooLarge, child.source);
            }
            return true;
        case platform::EntryKind::Other:
            return Fail(failure, PackProblem::NotAFile, child.source);
        case platform::EntryKind::Unknown:
            break;
    }
    return Fail(failure, PackProblem::Unreadable, child.source, each.listed.error);
}

// Fills the children of `directory`, whose path in the archive is
// `pathLength` bytes long and has `depth` components.
bool CollectChildren(const Tree& tree, PackEntry* directory, std::size_t pathLength,
                     std::uint32_t depth, PackFailure* failure) {
    std::vector<Found> found;
    if (!ListChildren(*directory, depth == 0, &found, failure)) return false;
    for (Found& each : found) {
        std::size_t childLength = pathLength + (depth == 0 ? 0 : 1) + each.entry.name.size();
        if (!Reachable(each.entry, childLength, depth, failure) ||
            !CollectChild(tree, each, childLength, depth, failure)) {
            return false;
        }
        directory->children.push_back(std::move(each.entry));
    }
    return true;
}

}  // namespace

bool CollectPackTree(const char* dir, PackEntry* root, PackFailure* failure) {
    *root = PackEntry{};
    root->source = dir;
    root->isDirectory = true;
    std::string rootReal;
    if (!platform::Files().ResolvePath(dir, &rootReal)) {
        // The listing tells a missing root from an unreadable one.
        std::vector<Found> unused;
        return ListChildren(*root, true, &unused, failure) &&
               Fail(failure, PackProblem::Unreadable, root->source, platform::Files().LastError());
    }
    return CollectChildren(Tree{Components(rootReal)}, root, 0, 0, failure);
}

}  // namespace datafile
