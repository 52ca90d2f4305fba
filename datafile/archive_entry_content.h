// One file of an archive read back whole: its stored bytes with the
// archive's transforms undone, and checked for the damage that test reports.
#pragma once

#include <cstdint>

#include "datafile/archive_walk.h"

namespace datafile {

enum class EntryContentProblem {
    None,
    Unreadable,      // its stored bytes could not be read
    NoMemory,        // no room for its stored bytes or its content
    BadEnvelope,     // the envelope is damaged: too short, a bad stream, too much content
    LengthMismatch,  // the envelope holds fewer bytes than its length field says
};

// Words of a problem for messages, such as "its envelope is damaged".
const char* DescribeEntryContentProblem(EntryContentProblem problem);

// The content of the file `entry` in a new buffer (datafile::AllocateBytes;
// null for empty content). False, holding nothing, with the reason in *problem.
bool ReadArchiveEntryContent(ArchiveFile& archive, const ArchiveWalkEntry& entry,
                             std::uint8_t** content, std::uint32_t* length,
                             EntryContentProblem* problem);

// The content length as the archive tells it without decoding: the stored
// length, or for a compressed archive the envelope's length field. False
// when a compressed entry is too short to have one.
bool DeclaredContentLength(const ArchiveFile& archive, const ArchiveWalkEntry& entry,
                           std::uint32_t* length);

}  // namespace datafile
