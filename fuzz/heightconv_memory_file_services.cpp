/*
 * Holds a whole file system in two maps: files_ keeps content by path, and open_ keeps, for each
 * handle, a path and a 32-bit position. Sizing, reading, writing and seeking join the two through
 * Find, so a handle sees whatever its path holds at that moment. Outcomes pass through Succeed or
 * Fail, which set what LastError gives. A replacement runs from CreateTemporary through writes on
 * its handle to either Replace or DiscardTemporary, and both of those use up the handle.
 */
#include "fuzz/heightconv_memory_file_services.h"

#include <cstring>
#include <limits>

namespace heightconv::system::testing {

// An existing file is overwritten in place under a fresh identity; handles open on the path stay
// open, keep their positions and read the new bytes.
void MemoryFileServices::Put(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    File& file = files_[path];
    file.bytes.assign(reinterpret_cast<const char*>(bytes), size);
    file.identity = nextIdentity_++;
}

// The pointer leads into files_ itself, so it dangles once the file is erased or Clear runs.
const std::string* MemoryFileServices::Get(const std::string& path) const {
    const auto file = files_.find(path);
    return file == files_.end() ? nullptr : &file->second.bytes;
}

// The counters keep running, so a handle or identity from before is not given out again.
void MemoryFileServices::Clear() {
    files_.clear();
    open_.clear();
}

bool MemoryFileServices::Fail(FileError error) {
    last_ = error;
    return false;
}

bool MemoryFileServices::Succeed() {
    last_ = FileError::None;
    return true;
}

// A handle can outlive its file, since the entry in files_ may be erased while it is open; that
// also gives null. `open` is written only on success.
MemoryFileServices::File* MemoryFileServices::Find(Handle handle, OpenFile** open) {
    const auto at = open_.find(handle);
    if (at == open_.end()) return nullptr;
    const auto file = files_.find(at->second.path);
    if (file == files_.end()) return nullptr;
    if (open) *open = &at->second;
    return &file->second;
}

// Access and sharing are ignored. Dispositions other than CreateNew and OpenExisting open an
// existing file with its content kept, or create an empty one.
bool MemoryFileServices::Open(const char* path, Access, Share, Disposition disposition,
                              Handle* out) {
    // An empty name names no file.
    if (path[0] == '\0') return Fail(FileError::NotFound);
    const bool exists = files_.count(path) != 0;
    if (exists && disposition == Disposition::CreateNew) return Fail(FileError::AlreadyExists);
    if (!exists) {
        if (disposition == Disposition::OpenExisting) return Fail(FileError::NotFound);
        files_[path].identity = nextIdentity_++;
    }
    *out = next_++;
    open_[*out] = OpenFile{path};
    return Succeed();
}

bool MemoryFileServices::Close(Handle file) {
    if (open_.erase(file) == 0) return Fail(FileError::InvalidFile);
    return Succeed();
}

bool MemoryFileServices::Size(Handle file, std::uint32_t* size) {
    const File* found = Find(file);
    if (!found) return Fail(FileError::InvalidFile);
    if (found->bytes.size() > std::numeric_limits<std::uint32_t>::max())
        return Fail(FileError::TooLarge);
    *size = static_cast<std::uint32_t>(found->bytes.size());
    return Succeed();
}

bool MemoryFileServices::Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
    *done = 0;
    OpenFile* open = nullptr;
    const File* found = Find(file, &open);
    if (!found) return Fail(FileError::InvalidFile);
    // Reading at or past the end succeeds with zero bytes. With 10 bytes and position 8, a read of
    // 5 gives 2 and moves to 10; the next gives 0.
    if (open->pointer < found->bytes.size()) {
        const std::size_t left = found->bytes.size() - open->pointer;
        *done = static_cast<std::uint32_t>(count < left ? count : left);
        std::memcpy(buffer, found->bytes.data() + open->pointer, *done);
        open->pointer += *done;
    }
    return Succeed();
}

bool MemoryFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                               std::uint32_t* done) {
    *done = 0;
    OpenFile* open = nullptr;
    File* found = Find(file, &open);
    if (!found) return Fail(FileError::InvalidFile);
    // Added in 64 bits, because a 32-bit sum could wrap and pass the test.
    if (std::uint64_t{open->pointer} + count > std::numeric_limits<std::uint32_t>::max())
        return Fail(FileError::DiskFull);
    // A seek past the end leaves a gap that resize fills with zeros: 3 bytes, position 5 and a
    // write of 2 make 7 bytes, the fourth and fifth zero.
    if (found->bytes.size() < open->pointer + count) found->bytes.resize(open->pointer + count);
    std::memcpy(found->bytes.data() + open->pointer, buffer, count);
    open->pointer += count;
    *done = count;
    return Succeed();
}

bool MemoryFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    OpenFile* open = nullptr;
    if (!Find(file, &open)) return Fail(FileError::InvalidFile);
    // Not checked against the size; Read and Write deal with a position past the end.
    open->pointer = offset;
    *now = offset;
    return Succeed();
}

bool MemoryFileServices::CreateTemporary(const char*, ReplaceTarget, TemporaryFile* temporary) {
    const std::string name = "\x01" + std::to_string(++temporaries_);
    files_[name].identity = nextIdentity_++;
    temporary->file = next_++;
    temporary->name.clear();  // unnamed, as on Linux
    temporary->inPlace = false;
    open_[temporary->file] = OpenFile{name};
    return Succeed();
}

bool MemoryFileServices::Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                                 Handle hold) {
    // The held handle is released first, so it is gone even when the replacement then fails.
    if (IsHeld(kind)) open_.erase(hold);
    const auto open = open_.find(temporary->file);
    if (open == open_.end()) return Fail(FileError::InvalidFile);
    const std::string name = open->second.path;
    open_.erase(open);
    // Failing here has already used up the temporary, handle and content, so a later
    // DiscardTemporary on it gives InvalidFile.
    if (kind == ReplaceTarget::Missing && files_.count(target) != 0) {
        files_.erase(name);
        return Fail(FileError::AlreadyExists);
    }
    // The identity moves along with the bytes, so the target becomes a different file to Identify.
    files_[target] = std::move(files_[name]);
    files_.erase(name);
    return Succeed();
}

bool MemoryFileServices::FlushEntry(const char*) { return Succeed(); }

bool MemoryFileServices::DiscardTemporary(TemporaryFile* temporary) {
    const auto open = open_.find(temporary->file);
    if (open == open_.end()) return Fail(FileError::InvalidFile);
    // The path lives in the open_ entry, so the file must go before the handle does.
    files_.erase(open->second.path);
    open_.erase(open);
    return Succeed();
}

bool MemoryFileServices::Inspect(const char* path, PathKind* kind) {
    *kind = files_.count(path) != 0 ? PathKind::File : PathKind::Missing;
    return Succeed();
}

bool MemoryFileServices::Examine(const char* path, PathKind* kind) { return Inspect(path, kind); }

bool MemoryFileServices::OpenStream(const char*, Handle*) { return Fail(FileError::AccessDenied); }

bool MemoryFileServices::ResolvePath(const char* path, std::string* resolved) {
    *resolved = path;
    return Succeed();
}

bool MemoryFileServices::AbsolutePath(const char* path, std::string* absolute) {
    *absolute = path[0] == '/' ? std::string(path) : "/" + std::string(path);
    return Succeed();
}

bool MemoryFileServices::IdentifyHandle(Handle file, FileIdentity* identity) {
    const File* found = Find(file);
    if (!found) return Fail(FileError::InvalidFile);
    *identity = FileIdentity{true, 1, found->identity};
    return Succeed();
}

bool MemoryFileServices::Identify(const char* path, FileIdentity* identity) {
    // A missing file is no failure: it succeeds with a default identity.
    const auto file = files_.find(path);
    *identity =
        file == files_.end() ? FileIdentity{} : FileIdentity{true, 1, file->second.identity};
    return Succeed();
}

bool MemoryFileServices::OpenStandardStream(StandardStream, Handle*) {
    return Fail(FileError::InvalidFile);
}

}  // namespace heightconv::system::testing
