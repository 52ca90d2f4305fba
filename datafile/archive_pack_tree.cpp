#include "datafile/archive_pack_tree.h"

#include <algorithm>

#include "datafile/archive_format.h"
#include "platform/file_services.h"
#include "platform/scoped_handles.h"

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
        case PackProblem::TooLargeToScramble:
            return "would be 2 GiB or larger scrambled, more than the scrambler takes";
        case PackProblem::ArchiveTooLarge:
            return "would make the archive 4 GiB or larger";
        case PackProblem::UnknownFlags:
            return "cannot have archive flags other than scrambled and compressed";
        case PackProblem::WriteFailed:
            return "cannot be written";
        case PackProblem::NoMemory:
            return "cannot be packed: out of memory";
        case PackProblem::Changed:
            return "was replaced while the archive was written";
    }
    return "cannot be packed";
}

namespace {

using platform::Files;

bool Fail(PackFailure* failure, PackProblem problem, const std::string& path,
          platform::FileError error = platform::FileError::None, const std::string& other = {}) {
    *failure = PackFailure{problem, path, other, error, {}};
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

// The archive: a name in the directory whose identity is `directory`. The
// writer spells it as the caller did, so it is compared byte for byte. Its
// temporary is unnamed, or made only once the walk is over, so it is never
// in the tree; a file of the user's named like one is packed as any other.
struct Excluded {
    bool any = false;
    platform::FileIdentity directory;
    std::string name;
};

Excluded ExcludedNames(const char* archivePath) {
    Excluded excluded;
    if (!archivePath) return excluded;
    std::string path = archivePath;
    std::size_t slash = path.find_last_of("/\\");
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    platform::ScopedFile directory;
    platform::EntryStatus status;
    platform::Handle handle = 0;
    if (!Files().OpenDirectory(parent.c_str(), &handle, &status)) return excluded;
    directory.Reset(handle);
    excluded.any = true;
    excluded.directory = status.identity;
    excluded.name = path.substr(nameStart);
    return excluded;
}

struct Walk {
    std::vector<std::string> rootReal;
    Excluded excluded;
    PackLeftOut* leftOut;
    PackFailure* failure;
    const PackWalkOptions& options;
    // Clashes go on to be collected; any other problem ends the walk.
    std::vector<std::pair<std::string, std::string>> clashes;
};

bool IsExcluded(const Walk& walk, const PackEntry& directory, const std::string& name) {
    return walk.excluded.any && directory.identity == walk.excluded.directory &&
           walk.excluded.name == name;
}

// The children of `directory` with their stored names, in byte-wise order of
// those names; pairs that upper-case alike are noted as clashes.
bool ListChildren(Walk& walk, platform::Handle handle, const PackEntry& directory,
                  std::vector<PackEntry>* found) {
    std::vector<platform::DirectoryEntry> listed;
    if (!Files().ListDirectoryAt(handle, &listed)) {
        return Fail(walk.failure, PackProblem::Unreadable, directory.source, Files().LastError());
    }
    for (platform::DirectoryEntry& each : listed) {
        PackEntry child;
        child.source = directory.source + "/" + each.name;
        if (!each.spelled) return Fail(walk.failure, PackProblem::UnspelledName, child.source);
        if (IsExcluded(walk, directory, each.name)) {
            walk.leftOut->paths.push_back(child.source);
            continue;
        }
        child.name = StoredName(each.name);
        child.diskName = std::move(each.name);
        found->push_back(std::move(child));
    }
    std::sort(found->begin(), found->end(), [](const PackEntry& a, const PackEntry& b) {
        return a.name < b.name || (a.name == b.name && a.diskName < b.diskName);
    });
    for (std::size_t i = 1; i < found->size(); ++i) {
        if ((*found)[i - 1].name == (*found)[i].name) {
            walk.clashes.emplace_back((*found)[i].source, (*found)[i - 1].source);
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

bool CollectChildren(Walk& walk, platform::Handle handle, PackEntry* directory,
                     std::size_t pathLength, std::uint32_t depth);

// What became of a child: taken into the tree, left out, or the walk failed.
enum class Taken { In, LeftOut, Failed };

// Leaves `child` out, noting its path in *paths: its clashes of name go with it.
Taken LeaveOut(Walk& walk, const PackEntry& child, std::vector<std::string>* paths) {
    paths->push_back(child.source);
    std::erase_if(walk.clashes, [&](const std::pair<std::string, std::string>& clash) {
        return clash.first == child.source || clash.second == child.source;
    });
    return Taken::LeftOut;
}

Taken Failed(Walk& walk, PackProblem problem, const PackEntry& child,
             platform::FileError error = platform::FileError::None) {
    Fail(walk.failure, problem, child.source, error);
    return Taken::Failed;
}

// Takes in one child: a file as it is, a directory with its tree. A link is
// followed, and what it leads to is checked on the handle it was opened as.
Taken CollectChild(Walk& walk, platform::Handle parent, PackEntry& child, std::size_t childLength,
                   std::uint32_t depth) {
    platform::ScopedFile opened;
    platform::EntryStatus status;
    platform::Handle handle = 0;
    if (!Files().OpenAt(parent, child.diskName.c_str(), /*followLink=*/false, &handle, &status) ||
        (!status.opened &&
         !Files().OpenAt(parent, child.diskName.c_str(), /*followLink=*/true, &handle, &status))) {
        return Failed(walk, PackProblem::Unreadable, child, Files().LastError());
    }
    opened.Reset(handle);
    child.link = status.link;
    child.identity = status.identity;
    if (walk.options.leaveOutFile && status.kind == platform::EntryKind::File &&
        status.identity == walk.options.leftOutFile) {
        return LeaveOut(walk, child, &walk.leftOut->paths);
    }
    if (child.link && walk.options.outsideLinks != OutsideLinks::Follow) {
        // A link out of the tree would pack files the caller never named.
        std::string target;
        if (!Files().ResolveHandle(handle, &target)) {
            return Failed(walk, PackProblem::Unreadable, child, Files().LastError());
        }
        std::vector<std::string> components = Components(target);
        if (components.size() < walk.rootReal.size() ||
            !std::equal(walk.rootReal.begin(), walk.rootReal.end(), components.begin())) {
            if (walk.options.outsideLinks == OutsideLinks::LeaveOut) {
                return LeaveOut(walk, child, &walk.leftOut->links);
            }
            return Failed(walk, PackProblem::LinkLeavesTree, child);
        }
    }
    switch (status.kind) {
        case platform::EntryKind::Directory:
            child.isDirectory = true;
            return CollectChildren(walk, handle, &child, childLength, depth + 1) ? Taken::In
                                                                                 : Taken::Failed;
        case platform::EntryKind::File:
            if (status.size > UINT32_MAX) return Failed(walk, PackProblem::FileTooLarge, child);
            child.size = status.size;
            return Taken::In;
        case platform::EntryKind::Other:
            return Failed(walk, PackProblem::NotAFile, child);
        case platform::EntryKind::Unknown:
            break;
    }
    return Failed(walk, PackProblem::Unreadable, child);
}

// Fills the children of `directory`, open as `handle`, whose path in the
// archive is `pathLength` bytes long and has `depth` components.
bool CollectChildren(Walk& walk, platform::Handle handle, PackEntry* directory,
                     std::size_t pathLength, std::uint32_t depth) {
    std::vector<PackEntry> found;
    if (!ListChildren(walk, handle, *directory, &found)) return false;
    for (PackEntry& each : found) {
        std::size_t childLength = pathLength + (depth == 0 ? 0 : 1) + each.name.size();
        if (!Reachable(each, childLength, depth, walk.failure)) return false;
        switch (CollectChild(walk, handle, each, childLength, depth)) {
            case Taken::In:
                directory->children.push_back(std::move(each));
                break;
            case Taken::LeftOut:
                break;
            case Taken::Failed:
                return false;
        }
    }
    return true;
}

}  // namespace

bool CollectPackTree(const char* dir, PackEntry* root, PackFailure* failure,
                     const char* archivePath, PackLeftOut* leftOut,
                     const PackWalkOptions& options) {
    PackLeftOut unreported;
    if (!leftOut) leftOut = &unreported;
    *root = PackEntry{};
    root->source = dir;
    root->isDirectory = true;
    platform::ScopedFile opened;
    platform::EntryStatus status;
    platform::Handle handle = 0;
    if (!Files().OpenDirectory(dir, &handle, &status)) {
        platform::FileError error = Files().LastError();
        if (error == platform::FileError::NotFound) {
            return Fail(failure, PackProblem::NotADirectory, root->source);
        }
        return Fail(failure, PackProblem::Unreadable, root->source, error);
    }
    opened.Reset(handle);
    root->identity = status.identity;
    std::string rootReal;
    if (!Files().ResolveHandle(handle, &rootReal)) {
        return Fail(failure, PackProblem::Unreadable, root->source, Files().LastError());
    }
    Walk walk{Components(rootReal), ExcludedNames(archivePath), leftOut, failure, options, {}};
    if (!CollectChildren(walk, handle, root, 0, 0)) return false;
    if (walk.clashes.empty()) return true;
    Fail(failure, PackProblem::SameName, walk.clashes.front().first, platform::FileError::None,
         walk.clashes.front().second);
    failure->clashes = std::move(walk.clashes);
    return false;
}

}  // namespace datafile
