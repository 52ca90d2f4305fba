/*
 * Copies whole streams in pieces of 1 MiB, and opens an archive either from a named file or from
 * standard input. For "-" the input is first drained into the spool, and the archive is then
 * opened on the spool's own handle, which it only borrows. Both copy loops take a read shorter
 * than a piece as the end of the input.
 */
#include "datafile/tool/archive_streams.h"

#include <cstdint>

#include "datafile/image_memory.h"
#include "platform/scoped_handles.h"

namespace datafile::tool {
namespace {

using platform::FileError;
using platform::Files;

constexpr std::uint32_t kPiece = 1u << 20;

// Returns false so that a caller can record the failure and return, or clear its ok flag, in one
// statement.
bool Refuse(ArchiveOpenFailure* failure, ArchiveOpenProblem problem,
            FileError error = FileError::None) {
    *failure = ArchiveOpenFailure{problem, error, 0};
    return false;
}

}  // namespace

bool CopyWholeFile(platform::Handle from, platform::Handle to, FileError* error) {
    std::uint32_t at = 0;
    if (!Files().Seek(from, 0, &at) || at != 0) {
        *error = Files().LastError();
        return false;
    }
    auto* piece = static_cast<std::uint8_t*>(AllocateBytes(kPiece));
    if (!piece) {
        *error = FileError::OutOfMemory;
        return false;
    }
    bool ok = true;
    for (;;) {
        std::uint32_t got = 0;
        std::uint32_t put = 0;
        // A write that stores fewer bytes than were read counts as a failure. The got > 0 test
        // matters when the length is a multiple of the piece: 2 MiB takes a third read, which
        // brings nothing to write.
        if (!Files().Read(from, piece, kPiece, &got) ||
            (got > 0 && (!Files().Write(to, piece, got, &put) || put != got))) {
            *error = Files().LastError();
            ok = false;
            break;
        }
        if (got < kPiece) break;
    }
    FreeBytes(piece);
    return ok;
}

bool ArchiveSource::Open(ArchiveFile& archive, const char* path, ArchiveOpenFailure* failure) {
    if (!IsStandardStream(path)) return archive.Open(path, failure);
    platform::Handle handle = 0;
    platform::EntryStatus status;
    if (!Files().OpenStandardStream(platform::StandardStream::Input, &handle, &status)) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
    }
    platform::ScopedFile input;
    input.Reset(handle);
    // Refused before the spool is begun, so nothing has to be undone.
    if (status.kind == platform::EntryKind::Directory) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, FileError::AccessDenied);
    }
    if (!spool_.Begin()) return Refuse(failure, ArchiveOpenProblem::NotSpooled, spool_.Error());
    auto* piece = static_cast<std::uint8_t*>(AllocateBytes(kPiece));
    if (!piece) return Refuse(failure, ArchiveOpenProblem::NoMemory);
    std::uint64_t total = 0;
    bool ok = true;
    for (;;) {
        std::uint32_t got = 0;
        std::uint32_t put = 0;
        if (!Files().Read(input.Get(), piece, kPiece, &got)) {
            ok = Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
            break;
        }
        // The sum is 64 bits wide so that it can pass the limit without wrapping. The 4096th full
        // piece makes it 4294967296, one too many, and is refused before it is written.
        total += got;
        // More than 32-bit offsets reach is no archive.
        if (total > UINT32_MAX) {
            ok = Refuse(failure, ArchiveOpenProblem::NotOpened, FileError::TooLarge);
            break;
        }
        if (got > 0 && (!Files().Write(spool_.File(), piece, got, &put) || put != got)) {
            ok = Refuse(failure, ArchiveOpenProblem::NotSpooled, Files().LastError());
            break;
        }
        if (got < kPiece) break;
    }
    // Failures inside the loop break instead of returning, so that they too pass here and free the
    // piece.
    FreeBytes(piece);
    if (!ok) {
        spool_.Discard();
        return false;
    }
    input.Close();
    if (archive.OpenBorrowed(spool_.File(), failure)) return true;
    spool_.Discard();
    return false;
}

}  // namespace datafile::tool
