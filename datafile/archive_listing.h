// Walking every file of an archive, for listing its content.
#pragma once

#include <cstdint>
#include <functional>

#include "datafile/archive_file.h"

namespace datafile {

using ArchiveFileVisitor = std::function<void(const char* path, std::uint32_t storedLength)>;

// Calls `visit` for every file, depth first in table order, with its path
// ('/'-separated) and its stored length. False when a directory is damaged,
// a file's stored bytes pass the end of the archive, the tree nests past
// what a lookup can reach, or a directory block or an entry record is
// reached a second time (shared or looping); the files visited until then
// stay visited. Each stored byte of the directories is read at most twice,
// so the work and the number of files visited are bounded by the archive's
// size.
bool ListArchiveFiles(ArchiveFile& archive, const ArchiveFileVisitor& visit);

}  // namespace datafile
