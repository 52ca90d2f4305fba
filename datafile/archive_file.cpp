// Opening and closing an archive, and its two readers.
#include "datafile/archive_file.h"

#include <new>

#include "datafile/archive_format.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"
#include "platform/scoped_handles.h"

using datafile::ArchiveOpenFailure;
using datafile::ArchiveOpenProblem;
using datafile::kArchiveHeaderSize;
using datafile::kArchiveKnownFlags;
using datafile::LoadArchiveWord;
using platform::Files;

ArchiveNode* g_archiveList = nullptr;

namespace datafile {

// The phrases are predicates, to follow a name in a message. They are string literals, so nobody
// frees them.
const char* DescribeArchiveOpenProblem(ArchiveOpenProblem problem) {
    switch (problem) {
        case ArchiveOpenProblem::None:
            return "no problem";
        case ArchiveOpenProblem::NotOpened:
            return "cannot be opened";
        case ArchiveOpenProblem::TooShort:
            return "is shorter than an archive header";
        case ArchiveOpenProblem::UnknownFlags:
            return "has archive flags other than scrambled and compressed";
        case ArchiveOpenProblem::NotMapped:
            return "cannot be mapped";
        case ArchiveOpenProblem::NoMemory:
            return "cannot be opened: out of memory";
        case ArchiveOpenProblem::NotSpooled:
            return "cannot be held in a temporary file";
    }
    return "cannot be opened";
}

}  // namespace datafile

ArchiveFile::~ArchiveFile() { Close(); }

namespace {

// Lets a failing step record its reason and return false in one statement; callers that passed no
// failure record just get the false.
bool Refuse(ArchiveOpenFailure* failure, ArchiveOpenProblem problem,
            platform::FileError error = platform::FileError::None, std::uint32_t flags = 0) {
    if (failure) *failure = ArchiveOpenFailure{problem, error, flags};
    return false;
}

// A view of all of `file`; the mapping it is made from goes again at once,
// since the view outlives it.
bool MapWholeArchive(platform::Handle file, std::uint32_t size, platform::ScopedView* view,
                     ArchiveOpenFailure* failure) {
    platform::ScopedMapping mapping;
    if (mapping.Create(file) && view->Map(mapping.Get(), size)) return true;
    return Refuse(failure, ArchiveOpenProblem::NotMapped, Files().LastError());
}

}  // namespace

bool ArchiveFile::Open(const char* path, ArchiveOpenFailure* failure) {
    Close();
    // Owns the handle until OpenOn succeeds, so that a refused archive does not leave its file
    // open.
    platform::ScopedFile file;
    if (!file.Open(path, platform::Access::Read, platform::Share::Read,
                   platform::Disposition::OpenExisting)) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
    }
    if (!OpenOn(file.Get(), failure)) return false;
    // fileHandle now holds this same handle. Without the release, the local owner would close it
    // on return and later reads would fail.
    file.Release();
    return true;
}

bool ArchiveFile::OpenBorrowed(platform::Handle file, ArchiveOpenFailure* failure) {
    Close();
    std::uint32_t start = 0;
    // OpenOn reads the flags word at the current file pointer, and a borrowed handle may have been
    // left anywhere.
    if (!Files().Seek(file, 0, &start) || start != 0) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
    }
    if (!OpenOn(file, failure)) return false;
    // Set only after success, so a refused open keeps the closed state, in which borrowed_ is
    // false. From here on Close skips closing the handle.
    borrowed_ = true;
    return true;
}

// Reads the flags of the archive open as `file` at offset 0 and maps it;
// on success the handle is held in fileHandle.
bool ArchiveFile::OpenOn(platform::Handle file, ArchiveOpenFailure* failure) {
    std::uint32_t size = 0;
    if (!Files().Size(file, &size)) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
    }
    // A file of 11 bytes is refused here, while one of 12 goes on to have its flags word checked.
    if (size < kArchiveHeaderSize) return Refuse(failure, ArchiveOpenProblem::TooShort);
    std::uint8_t word[4];
    std::uint32_t done = 0;
    if (!Files().Read(file, word, 4, &done) || done != 4) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
    }
    std::uint32_t flags = LoadArchiveWord(word);
    // Bits outside the known set refuse the file before anything is mapped, and the whole word is
    // passed back for the message.
    if ((flags & ~kArchiveKnownFlags) != 0) {
        return Refuse(failure, ArchiveOpenProblem::UnknownFlags, platform::FileError::None, flags);
    }
    platform::ScopedView view;
    if (!MapWholeArchive(file, size, &view, failure)) return false;
    // The last step that can fail. Members are filled in only from here on, so each refusal leaves
    // the object as Close left it, with the view still owned by the local.
    fileHandle = new (std::nothrow) datafile::HandleHolder{file};
    if (!fileHandle) return Refuse(failure, ArchiveOpenProblem::NoMemory);
    mappedBase = view.Release();
    archiveFlags = flags;
    fileSize = size;
    return true;
}

// Harmless on an archive that is not open, which lets both openers and the destructor call it
// unconditionally. The view is unmapped first because that needs the fileSize cleared at the end.
// The holder is deleted even for a borrowed handle, since OpenOn allocated it.
void ArchiveFile::Close() {
    if (mappedBase) Files().UnmapView(mappedBase, fileSize);
    if (fileHandle && !borrowed_) Files().Close(fileHandle->handle);
    borrowed_ = false;
    delete fileHandle;
    fileHandle = nullptr;
    mappedBase = nullptr;
    archiveFlags = 0;
    fileSize = 0;
}

// The caller seeks first. A short read fails before unscrambling, leaving partial, still scrambled
// bytes in the buffer.
bool ArchiveFile::ReadDir(void* buffer, std::uint32_t length) {
    if (!fileHandle) return false;
    std::uint32_t done = 0;
    if (!Files().Read(fileHandle->handle, buffer, length, &done) || done != length) return false;
    ScrambleBlock(buffer, static_cast<std::int32_t>(length));
    return true;
}

// On failure *buffer still points to the caller's own buffer, which the caller must free, as
// Lookup does. On success with DF_COMPRESSED that buffer has been freed and replaced, so it must
// come from AllocateBytes.
bool ArchiveFile::ReadEntry(std::uint8_t** buffer, std::uint32_t* length, std::uint32_t flags) {
    if (!fileHandle) return false;
    std::uint32_t done = 0;
    if (!Files().Read(fileHandle->handle, *buffer, *length, &done) || done != *length) {
        return false;
    }
    // Undoes the transforms in the reverse of the encoder's order, which compresses first and
    // scrambles the finished envelope.
    if (flags & DF_SCRAMBLED) ScrambleBlock(*buffer, static_cast<std::int32_t>(*length));
    if (flags & DF_COMPRESSED) {
        std::uint8_t* decoded = nullptr;
        std::uint32_t decodedLength = 0;
        if (!datafile::DecodeEnvelope(*buffer, *length, &decoded, &decodedLength)) return false;
        datafile::FreeBytes(*buffer);
        *buffer = decoded;
        *length = decodedLength;
    }
    return true;
}
