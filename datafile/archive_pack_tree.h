// The tree of a directory on disk as an archive will hold it: names
// upper-cased, entries in byte-wise order of their names, and every name
// checked to be one that a lookup can find.
//
// The tree is walked through open directories: each entry is opened relative
// to its directory's handle, a link only where it was found to be one, and
// every entry's identity is kept, so that the writer, which opens the same
// entries again the same way, packs exactly what was checked here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_services.h"

namespace datafile {

struct PackOptions;

struct PackEntry {
    std::string name;      // as stored: ASCII letters upper-cased, other bytes kept
    std::string source;    // the path on disk, for messages
    std::string diskName;  // the name in its directory on disk (empty for the root)
    bool isDirectory = false;
    bool link = false;                // reached through a link
    std::uint64_t size = 0;           // a file's size when the walk checked it
    platform::FileIdentity identity;  // of the file or directory that was checked
    std::vector<PackEntry> children;  // directories only, in byte-wise order of name

    // Filled by the writer: for a file its stored length and the offset of its
    // bytes, for a directory its entry count, the offset of its header and the
    // length of its block.
    std::uint32_t value = 0;
    std::uint32_t offset = 0;
    std::uint32_t blockLength = 0;

    // The root only: how the writer works; null for one thread and no reports.
    const PackOptions* options = nullptr;
};

// How an archive is written. The bytes do not depend on any of it.
struct PackOptions {
    // Threads that compress and scramble the files; 1 does it all on the
    // calling thread. The files are read and written on the calling thread,
    // in archive order.
    unsigned jobs = 1;
    // Called on the calling thread after each file is written, with its
    // content length (the entry holds its stored length in `value`).
    std::function<void(const PackEntry& file, std::uint32_t contentLength)> stored;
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
    // its scrambled envelope is 2 GiB or more (a scrambled file of that
    // size is refused before the archive is written: see LimitOfForm)
    TooLargeToScramble,
    ArchiveTooLarge,  // offsets past 4 GiB
    UnknownFlags,     // archive flags other than DF_SCRAMBLED and DF_COMPRESSED
    WriteFailed,      // the archive could not be written; see error
    NoMemory,
    Changed,  // a file or directory was replaced while the archive was written
};

struct PackFailure {
    PackProblem problem = PackProblem::None;
    std::string path;       // the file or directory concerned
    std::string otherPath;  // for SameName, the entry it collides with
    platform::FileError error = platform::FileError::None;
    // For SameName: every pair of names that upper-case alike, the walk
    // having gone on past the first (which is path and otherPath).
    std::vector<std::pair<std::string, std::string>> clashes;
};

// What a pack left out: the archive itself, where it lies inside the tree,
// and the links that lead out of it when they are to be left out.
struct PackLeftOut {
    std::vector<std::string> paths;
    std::vector<std::string> links;
};

// What the walk does with a symbolic link whose target lies outside the tree.
enum class OutsideLinks {
    Refuse,    // the walk fails with LinkLeavesTree (the default)
    Follow,    // what it leads to is packed under the link's name (tar --dereference)
    LeaveOut,  // it is not packed, and recorded in PackLeftOut::links
};

// How the tree is walked.
struct PackWalkOptions {
    OutsideLinks outsideLinks = OutsideLinks::Refuse;
    // A file left out wherever the walk meets it, as the archive is: the one
    // the archive goes to when that is no name (pack's standard output).
    bool leaveOutFile = false;
    platform::FileIdentity leftOutFile;
};

// Words of a problem for messages, such as "holds a backslash".
const char* DescribePackProblem(PackProblem problem);

// Reads the tree under `dir` into *root (the root's name stays empty). With
// `archivePath`, the archive of that name is left out of the tree (recorded
// in *leftOut when not null): the writer holds it and puts the new one there.
bool CollectPackTree(const char* dir, PackEntry* root, PackFailure* failure,
                     const char* archivePath = nullptr, PackLeftOut* leftOut = nullptr,
                     const PackWalkOptions& options = {});

}  // namespace datafile
