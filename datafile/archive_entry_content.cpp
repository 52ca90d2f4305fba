/*
 * Recovers the content of a walked archive entry, or only its length. The full read goes through
 * the archive's file handle and moves its pointer, then undoes scrambling before compression and
 * checks the result against the envelope's length word. The length query decodes nothing: it
 * answers from the entry itself or from one word of the mapped view. A failed full read leaves the
 * caller's content and length untouched.
 */
#include "datafile/archive_entry_content.h"

#include "datafile/archive_directory.h"
#include "datafile/archive_format.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"

namespace datafile {

const char* DescribeEntryContentProblem(EntryContentProblem problem) {
    switch (problem) {
        case EntryContentProblem::None:
            return "is whole";
        case EntryContentProblem::Unreadable:
            return "cannot be read";
        case EntryContentProblem::NoMemory:
            return "cannot be read: out of memory";
        case EntryContentProblem::BadEnvelope:
            return "has a damaged envelope";
        case EntryContentProblem::LengthMismatch:
            return "holds less content than its envelope's length field says";
    }
    return "is damaged";
}

namespace {

// Takes over bytes, so the caller passes whichever buffer is live: the stored one up to decoding,
// the decoded one after it, null when nothing was allocated.
bool Refuse(EntryContentProblem* problem, EntryContentProblem what, std::uint8_t* bytes) {
    FreeBytes(bytes);
    *problem = what;
    return false;
}

}  // namespace

bool ReadArchiveEntryContent(ArchiveFile& archive, const ArchiveWalkEntry& entry,
                             std::uint8_t** content, std::uint32_t* length,
                             EntryContentProblem* problem) {
    *problem = EntryContentProblem::None;
    std::uint32_t stored = entry.value;
    auto* bytes = static_cast<std::uint8_t*>(AllocateBytes(stored));
    if (!bytes) return Refuse(problem, EntryContentProblem::NoMemory, nullptr);
    std::uint32_t done = 0;
    if (!archive.fileHandle || !SeekArchive(archive, entry.offset) ||
        !platform::Files().Read(archive.fileHandle->handle, bytes, stored, &done) ||
        done != stored) {
        return Refuse(problem, EntryContentProblem::Unreadable, bytes);
    }
    // Must come before the length word is read below, since scrambling covers the envelope with
    // its length field.
    if (archive.archiveFlags & DF_SCRAMBLED)
        ScrambleBlock(bytes, static_cast<std::int32_t>(stored));
    if (!(archive.archiveFlags & DF_COMPRESSED)) {
        // A null buffer has already been reported as NoMemory, so even an empty file has one here;
        // it is exchanged for the null that stands for empty content.
        if (stored == 0) {
            FreeBytes(bytes);
            bytes = nullptr;
        }
        *content = bytes;
        *length = stored;
        return true;
    }
    if (stored < 4) return Refuse(problem, EntryContentProblem::BadEnvelope, bytes);
    std::uint32_t declared = LoadArchiveWord(bytes);
    std::uint8_t* decoded = nullptr;
    std::uint32_t decodedLength = 0;
    // The decoder only returns false, so a rise in this count across the call is what tells a
    // failed allocation from a damaged envelope.
    std::uint64_t failedBefore = FailedAllocations();
    if (!DecodeEnvelope(bytes, stored, &decoded, &decodedLength)) {
        return Refuse(problem,
                      FailedAllocations() != failedBefore ? EntryContentProblem::NoMemory
                                                          : EntryContentProblem::BadEnvelope,
                      bytes);
    }
    FreeBytes(bytes);
    // With a length word of 100 and a stream that decodes to 80 bytes, the decoded buffer is freed
    // and LengthMismatch reported.
    if (decodedLength != declared) {
        return Refuse(problem, EntryContentProblem::LengthMismatch, decoded);
    }
    *content = decoded;
    *length = decodedLength;
    return true;
}

bool DeclaredContentLength(const ArchiveFile& archive, const ArchiveWalkEntry& entry,
                           std::uint32_t* length) {
    if (!(archive.archiveFlags & DF_COMPRESSED)) {
        *length = entry.value;
        return true;
    }
    // Needs an entry whose stored bytes lie inside the view. Three stored bytes cannot hold the
    // length word, so such an entry has no answer.
    if (entry.value < 4 || !archive.mappedBase) return false;
    std::uint32_t field = LoadArchiveWord(archive.mappedBase + entry.offset);
    // The first word of a scrambled block is XORed with the first key alone,
    // which depends only on the block's length.
    // (A count past 2^31 - 1 is negative to the scrambler, which leaves it.)
    if ((archive.archiveFlags & DF_SCRAMBLED) && entry.value <= INT32_MAX) {
        field ^= ~entry.value ^ ScrambleSeed();
    }
    *length = field;
    return true;
}

}  // namespace datafile
