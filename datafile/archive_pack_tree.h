// The tree of a directory on disk as an archive will hold it: names
// upper-cased, entries in byte-wise order of their names, and every name
// checked to be one that a lookup can find.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace datafile {

struct PackEntry {
    std::string name;    // as stored: ASCII letters upper-cased, other bytes kept
    std::string source;  // the path on disk
    bool isDirectory = false;
    std::vector<PackEntry> children;  // directories only, in byte-wise order of name

    // Filled by the writer: for a file its stored length and the offset of its
    // bytes, for a directory its entry count, the offset of its header and the
    // length of its block.
    std::uint32_t value = 0;
    std::uint32_t offset = 0;
    std::uint32_t blockLength = 0;
};

enum class PackProblem {
    None,
    NotADirectory,    // the tree's root is not a directory
    Unreadable,       // a directory or file could not be read; see error
    NotAFile,         // neither a regular file nor a directory
    LinkLeavesTree,   // a symbolic link whose target lies outside the tree
    BackslashInName,  // a lookup would take the backslash for a separator
    PathTooLong,      // the path does not fit a lookup's path buffer
    TooDeep,          // more components than a lookup follows
    UnspelledName,    // no narrow-character spelling (Windows: outside the ANSI code page)
    SameName,         // two entries of one directory upper-case to one name
    FileTooLarge,     // 4 GiB or more
    ArchiveTooLarge,  // offsets past 4 GiB
    UnknownFlags,     // archive flags other than DF_SCRAMBLED and DF_COMPRESSED
    WriteFailed,      // the archive could not be written; see error
    NoMemory,
};

struct PackFailure {
    PackProblem problem = PackProblem::None;
    std::string path;       // the file or directory concerned
    std::string otherPath;  // for SameName, the entry it collides with
    platform::FileError error = platform::FileError::None;
};

// Words of a problem for messages, such as "holds a backslash".
const char* DescribePackProblem(PackProblem problem);

// Reads the tree under `dir` into *root (the root's name stays empty).
bool CollectPackTree(const char* dir, PackEntry* root, PackFailure* failure);

}  // namespace datafile
