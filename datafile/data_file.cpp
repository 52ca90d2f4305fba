// Opening and closing: the write, mapped and plain read paths, the fallback
// chain and the write-back.
#include "datafile/data_file.h"

#include <cstdio>
#include <cstring>

#include "datafile/image_memory.h"
#include "platform/scoped_handles.h"

using datafile::HandleHolder;
using datafile::kDataFileMaxName;
using datafile::kDataFilePathBuffer;
using platform::Access;
using platform::Disposition;
using platform::Files;
using platform::Handle;
using platform::Share;

namespace {

unsigned long g_failedHolders = 0;

// datafile::HoldHandle, counting the holders that memory could not be found for.
template <class Guard>
HandleHolder* HoldCounted(Guard& guard) {
    HandleHolder* holder = datafile::HoldHandle(guard);
    if (!holder) ++g_failedHolders;
    return holder;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// "OLDCRAP/" followed by such a name could reach outside OLDCRAP, and the
// restore would move a file that was never retired. A ".." component may,
// lexically or where the component before it is a link; a rooted name or a
// drive prefix after "OLDCRAP/" stays inside it.
bool RetiredPathLeavesOldcrap(const char* name) {
    for (const char* component = name;;) {
        const char* end = component;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        if (end - component == 2 && component[0] == '.' && component[1] == '.') return true;
        if (*end == '\0') return false;
        component = end + 1;
    }
}

unsigned long FailedAllocationsSoFar() { return datafile::FailedAllocations() + g_failedHolders; }

}  // namespace

namespace datafile {

bool CreateDirectoriesAlong(const char* name) {
    char prefix[kDataFilePathBuffer];
    for (std::size_t i = 0; name[i] != '\0'; ++i) {
        if (!IsSeparator(name[i])) continue;
        if (i >= sizeof prefix) return true;
        std::memcpy(prefix, name, i);
        prefix[i] = '\0';
        if (Files().MakeDirectory(prefix) && !Files().FlushEntry(prefix)) return false;
    }
    return true;
}

}  // namespace datafile

DataFile::~DataFile() { Close(); }

bool DataFile::Open(const char* name, std::uint32_t flags) {
    unsigned long failedBefore = FailedAllocationsSoFar();
    return NoteOpenOutcome(OpenOnce(name, flags), failedBefore, platform::FileError::NotFound);
}

// What the caller's message needs of an Open: memory, when an allocation
// failed during it, else the reason a step left, else `otherwise`.
bool DataFile::NoteOpenOutcome(bool opened, unsigned long failedBefore,
                               platform::FileError otherwise) {
    outOfMemory = !opened && FailedAllocationsSoFar() != failedBefore;
    if (opened) {
        FailWith(Problem::None);
    } else if (outOfMemory) {
        FailWith(Problem::OutOfMemory);
    } else if (problem == Problem::None) {
        FailWith(Problem::File, otherwise);
    }
    return opened;
}

bool DataFile::OpenHeld(Handle file, std::uint32_t flags) {
    unsigned long failedBefore = FailedAllocationsSoFar();
    Close();
    writeFailed = false;
    FailWith(Problem::None);
    flags |= DF_WRITE;
    std::uint32_t now = 0;
    bool opened = Files().Seek(file, 0, &now) && now == 0 && ReadWholeFile(file);
    if (opened) {
        UnscrambleStep(flags);
        writeTime = QueryWriteTime(file);
        fileHandle = new (std::nothrow) HandleHolder{file};
        if (!fileHandle) {
            ++g_failedHolders;
            ReleaseImage();
            opened = false;
        }
    }
    if (opened) {
        handleBorrowed = true;
        state = 0;
        opened = FinishOpen(flags);
    }
    platform::FileError error = Files().LastError();
    return NoteOpenOutcome(opened, failedBefore,
                           error == platform::FileError::None ? platform::FileError::Io : error);
}

bool DataFile::OpenOnce(const char* name, std::uint32_t flags) {
    Close();
    writeFailed = false;
    FailWith(Problem::None);
    // Zero flags would make an open object look closed; a longer name would
    // not fit the retired path.
    if (flags == 0 || name == nullptr || std::strlen(name) > kDataFileMaxName) {
        return FailWith(Problem::File, platform::FileError::NotFound);
    }

    if (flags & DF_WRITE) return OpenForWriting(name, flags) && FinishOpen(flags);

    bool mapped = (flags & DF_MAPPED) != 0;
    switch (mapped ? OpenMapped(name) : OpenPlain(name, flags)) {
        case DiskOpen::Opened:
            return FinishOpen(flags);
        case DiskOpen::Failed:
            return false;
        case DiskOpen::NotOpened:
            break;
    }
    if (FindInArchives(name, mapped)) return FinishOpen(flags);
    // The retired copy is gone after the move, so this restarts at most once.
    // Without one, the open fails for the reason the disk gave.
    return RestoreRetiredCopy(name) && OpenOnce(name, flags);
}

bool DataFile::OpenForWriting(const char* name, std::uint32_t flags) {
    datafile::CreateDirectoriesAlong(name);
    platform::ScopedFile file;
    if (!file.Open(name, Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways)) {
        return FailWithFileError();
    }
    if (!ReadWholeFile(file.Get())) return false;
    UnscrambleStep(flags);
    writeTime = QueryWriteTime(file.Get());
    fileHandle = HoldCounted(file);
    if (!fileHandle) {
        ReleaseImage();
        return false;
    }
    state = 0;
    return true;
}

DataFile::DiskOpen DataFile::OpenMapped(const char* name) {
    platform::ScopedFile file;
    if (!file.Open(name, Access::Read, Share::Read, Disposition::OpenExisting)) {
        FailWithFileError();
        return DiskOpen::NotOpened;
    }
    std::uint32_t fileSize = 0;
    if (!Files().Size(file.Get(), &fileSize)) {
        FailWithFileError();
        return DiskOpen::Failed;
    }
    writeTime = QueryWriteTime(file.Get());
    platform::ScopedMapping mapping;
    platform::ScopedView view;
    if (!mapping.Create(file.Get()) || !view.Map(mapping.Get(), fileSize)) {
        FailWithFileError();
        return DiskOpen::Failed;
    }
    fileHandle = HoldCounted(file);
    mappingHandle = HoldCounted(mapping);
    if (!fileHandle || !mappingHandle) {
        ReleaseAll();
        return DiskOpen::Failed;
    }
    // The view is read-only; the layer never writes through a mapped image.
    data = const_cast<std::uint8_t*>(view.Release());
    size = capacity = fileSize;
    state = DF_MAPPED;
    return DiskOpen::Opened;
}

DataFile::DiskOpen DataFile::OpenPlain(const char* name, std::uint32_t flags) {
    platform::ScopedFile file;
    if (!file.Open(name, Access::Read, Share::Read, Disposition::OpenExisting)) {
        FailWithFileError();
        return DiskOpen::NotOpened;
    }
    bool complete = ReadWholeFile(file.Get());
    if (complete) writeTime = QueryWriteTime(file.Get());
    file.Close();
    if (!complete) return DiskOpen::Failed;
    UnscrambleStep(flags);
    state = 0;
    return DiskOpen::Opened;
}

bool DataFile::ReadWholeFile(Handle file) {
    std::uint32_t fileSize = 0;
    if (!Files().Size(file, &fileSize)) return FailWithFileError();
    size = capacity = fileSize;
    data = nullptr;
    if (fileSize == 0) return true;
    data = static_cast<std::uint8_t*>(datafile::AllocateBytesToOverwrite(fileSize));
    if (!data) return false;
    std::uint32_t done = 0;
    if (!Files().Read(file, data, fileSize, &done) || done != fileSize) {
        // A file cut short meanwhile reads short without an error.
        FailWithFileError();
        ReleaseImage();
        return false;
    }
    return true;
}

std::uint64_t DataFile::QueryWriteTime(Handle file) {
    std::uint64_t fileTime = 0;
    return Files().WriteTime(file, &fileTime) ? fileTime : 0;
}

bool DataFile::RestoreRetiredCopy(const char* name) {
    if (RetiredPathLeavesOldcrap(name)) return false;
    char retired[kDataFilePathBuffer];
    int length = std::snprintf(retired, sizeof retired, "OLDCRAP/%s", name);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof retired) return false;
    platform::ScopedFile probe;
    if (!probe.Open(retired, Access::Read, Share::Read, Disposition::OpenExisting)) return false;
    probe.Close();
    if (!datafile::CreateDirectoriesAlong(name)) return FailWithFileError();
    // The moved name on the disk in both directories: the restored copy is
    // then the file for good, and OLDCRAP no longer holds it.
    return (Files().Move(retired, name) && Files().FlushEntry(name) &&
            Files().FlushEntry(retired)) ||
           FailWithFileError();
}

bool DataFile::FinishOpen(std::uint32_t flags) {
    position = 0;
    openFlags = flags;
    if (FinishTransforms()) return true;
    ReleaseAll();
    openFlags = 0;
    return false;
}

bool DataFile::Close() {
    if (openFlags == 0) return false;
    // An image that lost a write is not written back: the file keeps what it
    // had, and the problem is the one the write met.
    bool ok = !writeFailed;
    if (ok) FailWith(Problem::None);
    if (ok && (openFlags & DF_WRITE) && fileHandle && data) ok = WriteBack();
    ReleaseAll();
    openFlags = 0;
    writeFailed = false;
    return ok;
}

bool DataFile::WriteBack() {
    std::uint32_t now = 0;
    if (!Files().Seek(fileHandle->handle, 0, &now) || now != 0) return FailWithFileError();
    bool imageWritten = false;
    if (!EncodeStep(&imageWritten)) return false;
    if (imageWritten) return true;
    std::uint32_t done = 0;
    return (Files().Write(fileHandle->handle, data, size, &done) && done == size) ||
           FailWithFileError(platform::FileError::DiskFull);
}

bool DataFile::FailWith(Problem why, platform::FileError error) {
    problem = why;
    fileError = error;
    return false;
}

bool DataFile::FailWithFileError(platform::FileError shortOne) {
    platform::FileError error = Files().LastError();
    return FailWith(Problem::File, error == platform::FileError::None ? shortOne : error);
}

void DataFile::ReleaseImage() {
    if (data) {
        if (!(state & DF_MAPPED)) {
            datafile::FreeBytes(data);
        } else if (fileHandle) {
            Files().UnmapView(data, capacity);
        }
        // A view without a handle of our own belongs to a mounted archive.
    }
    data = nullptr;
    imageRoom = 0;
    lineScanner.Forget();
}

void DataFile::ReleaseAll() {
    ReleaseImage();
    if (mappingHandle) {
        Files().CloseMapping(mappingHandle->handle);
        delete mappingHandle;
        mappingHandle = nullptr;
    }
    if (fileHandle) {
        if (!handleBorrowed) Files().Close(fileHandle->handle);
        delete fileHandle;
        fileHandle = nullptr;
    }
    handleBorrowed = false;
}
