// Opening and closing an archive, and its two readers.
#include "datafile/archive_file.h"

#include <new>

#include "datafile/archive_format.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"

using datafile::ArchiveOpenFailure;
using datafile::ArchiveOpenProblem;
using datafile::kArchiveHeaderSize;
using datafile::kArchiveKnownFlags;
using datafile::LoadArchiveWord;
using platform::Files;

ArchiveNode* g_archiveList = nullptr;

namespace datafile {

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
    }
    return "cannot be opened";
}

}  // namespace datafile

ArchiveFile::~ArchiveFile() { Close(); }

namespace {

bool Refuse(ArchiveOpenFailure* failure, ArchiveOpenProblem problem,
            platform::FileError error = platform::FileError::None, std::uint32_t flags = 0) {
    if (failure) *failure = ArchiveOpenFailure{problem, error, flags};
    return false;
}

}  // namespace

bool ArchiveFile::Open(const char* path, ArchiveOpenFailure* failure) {
    Close();
    platform::Handle file;
    if (!Files().Open(path, platform::Access::Read, platform::Share::Read,
                      platform::Disposition::OpenExisting, &file)) {
        return Refuse(failure, ArchiveOpenProblem::NotOpened, Files().LastError());
    }
    std::uint32_t size = 0;
    std::uint8_t word[4];
    std::uint32_t done = 0;
    platform::Handle mapping;
    const std::uint8_t* view = nullptr;
    ArchiveOpenFailure why;
    if (!Files().Size(file, &size)) {
        why = {ArchiveOpenProblem::NotOpened, Files().LastError()};
    } else if (size < kArchiveHeaderSize) {
        why = {ArchiveOpenProblem::TooShort};
    } else if (!Files().Read(file, word, 4, &done) || done != 4) {
        why = {ArchiveOpenProblem::NotOpened, Files().LastError()};
    } else if ((LoadArchiveWord(word) & ~kArchiveKnownFlags) != 0) {
        why = {ArchiveOpenProblem::UnknownFlags, platform::FileError::None, LoadArchiveWord(word)};
    } else if (!Files().CreateMapping(file, &mapping)) {
        why = {ArchiveOpenProblem::NotMapped, Files().LastError()};
    } else {
        bool mapped = Files().MapView(mapping, &view);
        if (!mapped) why = {ArchiveOpenProblem::NotMapped, Files().LastError()};
        // The view outlives the mapping; only the view and the file are kept.
        Files().CloseMapping(mapping);
        if (mapped) {
            fileHandle = new (std::nothrow) datafile::HandleHolder{file};
            if (fileHandle) {
                mappedBase = view;
                archiveFlags = LoadArchiveWord(word);
                fileSize = size;
                return true;
            }
            Files().UnmapView(view, size);
            why = {ArchiveOpenProblem::NoMemory};
        }
    }
    Files().Close(file);
    return Refuse(failure, why.problem, why.error, why.flags);
}

void ArchiveFile::Close() {
    if (mappedBase) Files().UnmapView(mappedBase, fileSize);
    if (fileHandle) Files().Close(fileHandle->handle);
    delete fileHandle;
    fileHandle = nullptr;
    mappedBase = nullptr;
    archiveFlags = 0;
    fileSize = 0;
}

bool ArchiveFile::ReadDir(void* buffer, std::uint32_t length) {
    if (!fileHandle) return false;
    std::uint32_t done = 0;
    if (!Files().Read(fileHandle->handle, buffer, length, &done) || done != length) return false;
    ScrambleBlock(buffer, static_cast<std::int32_t>(length));
    return true;
}

bool ArchiveFile::ReadEntry(std::uint8_t** buffer, std::uint32_t* length, std::uint32_t flags) {
    if (!fileHandle) return false;
    std::uint32_t done = 0;
    if (!Files().Read(fileHandle->handle, *buffer, *length, &done) || done != *length) {
        return false;
    }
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
