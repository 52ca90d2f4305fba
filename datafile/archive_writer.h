// Writing an archive from a directory tree.
//
// Layout: the header, then every directory block (the root's at offset 12,
// each subdirectory's header and block after it, depth first in name order),
// then the stored bytes of every file in the same order. Each file is stored
// with the archive's transforms: an envelope with DF_COMPRESSED, scrambled as
// one unit with DF_SCRAMBLED (outside the envelope when both are given).
#pragma once

#include <cstdint>

#include "datafile/archive_pack_tree.h"

namespace datafile {

// Writes the archive of `root` to `archivePath` with `archiveFlags`. The
// archive is written into a temporary of the run's own and takes the place
// of any old one in one atomic step only when complete, so a failure or a
// kill leaves the old archive (or none, if there was none) and no partial one.
bool WriteArchive(const char* archivePath, PackEntry& root, std::uint32_t archiveFlags,
                  PackFailure* failure);

// Writes the archive of `root` into `file`, which is open for reading and
// writing, empty and at offset 0: a temporary on its way to standard output,
// say. The caller discards it on failure.
bool WriteArchiveInto(platform::Handle file, PackEntry& root, std::uint32_t archiveFlags,
                      PackFailure* failure);

// CollectPackTree of `dir` (the archive itself left out), then
// WriteArchive.
bool PackDirectory(const char* archivePath, const char* dir, std::uint32_t archiveFlags,
                   PackFailure* failure);

}  // namespace datafile
