// Mounting archives: each mounted archive is a node of g_archiveList, which
// DataFile::Open searches in order for a read open of a name missing on disk.
#pragma once

#include "datafile/archive_file.h"

namespace datafile {

// Opens the archive at `path` and appends it, enabled, to the end of
// g_archiveList, so that archives mounted earlier are searched first. Gives
// the new node, or null with the reason in *failure.
ArchiveNode* MountArchive(const char* path, ArchiveOpenFailure* failure = nullptr);

// The same for an archive opened already (with new; taken over), such as one
// that standard input holds. Null when memory runs out, the archive freed.
ArchiveNode* MountOpenArchive(ArchiveFile* archive, ArchiveOpenFailure* failure = nullptr);

// Takes the node out of g_archiveList, closes its archive and frees both.
// Every DataFile opened mapped from the archive must have been closed first.
// False when the node is not in the list.
bool UnmountArchive(ArchiveNode* node);

// Unmounts every archive.
void UnmountAllArchives();

}  // namespace datafile
