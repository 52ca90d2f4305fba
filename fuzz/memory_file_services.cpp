/*
 * Keeps a whole file system in two maps: one from path to bytes, one from handle to an open record
 * with a path, a position and a mapping flag. Operations on a handle look up the record first,
 * then reach the bytes through its path, so openers of one path see each other's writes. Files,
 * mappings and temporaries draw handles from one counter that only goes up. Mapped views are
 * merely counted. Failures store a reason for LastError and return false.
 */
#include "fuzz/memory_file_services.h"

#include <cstring>

namespace platform::testing {

using platform::FileError;
using platform::Handle;

// Replaces whatever the path held, without asking whether it is open. The assignment may move the
// storage, so a view mapped earlier must not be used afterwards.
void MemoryFileServices::Put(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    files_[path].assign(bytes, bytes + size);
}

bool MemoryFileServices::Get(const std::string& path, std::vector<std::uint8_t>* bytes) const {
    auto file = files_.find(path);
    if (file == files_.end()) return false;
    *bytes = file->second;
    return true;
}

// Returns false in every case, so callers record the reason and leave in one statement. Success
// usually keeps the old reason; only Inspect, ResolvePath and the two flushes reset it.
bool MemoryFileServices::Fail(FileError error) {
    last_ = error;
    return false;
}

// The flag must match as well as the number: a mapping handle passed to Read or Close counts as
// invalid, and so does a file handle passed to MapView.
MemoryFileServices::OpenFile* MemoryFileServices::Find(Handle handle, bool mapping) {
    auto file = open_.find(handle);
    if (file == open_.end() || file->second.mapping != mapping) return nullptr;
    return &file->second;
}

bool MemoryFileServices::IsOpen(const std::string& path) const {
    for (const auto& [handle, file] : open_) {
        if (file.path == path) return true;
    }
    // Views carry no path, so while one is mapped every existing file counts as open and can be
    // neither moved nor removed.
    return views_ > 0 && files_.count(path) != 0;
}

bool MemoryFileServices::Open(const char* path, platform::Access, platform::Share,
                              platform::Disposition disposition, Handle* out) {
    if (files_.count(path) && disposition == platform::Disposition::CreateNew) {
        return Fail(FileError::AlreadyExists);
    }
    if (!files_.count(path)) {
        if (disposition == platform::Disposition::OpenExisting) return Fail(FileError::NotFound);
        // Indexing creates the empty entry. A file that already exists keeps its bytes whatever
        // the disposition.
        files_[path];
    }
    *out = next_++;
    open_[*out] = OpenFile{path};
    return true;
}

bool MemoryFileServices::Close(Handle file) {
    if (!Find(file, false)) return Fail(FileError::InvalidFile);
    open_.erase(file);
    return true;
}

bool MemoryFileServices::Size(Handle file, std::uint32_t* size) {
    OpenFile* open = Find(file, false);
    if (!open) return Fail(FileError::InvalidFile);
    *size = static_cast<std::uint32_t>(files_[open->path].size());
    return true;
}

// Reading at or past the end succeeds with a count of 0. With 10 bytes, position 8 and a count of
// 5, it copies 2 and moves to 10; the next call gives 0.
bool MemoryFileServices::Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) {
    *done = 0;
    OpenFile* open = Find(file, false);
    if (!open) return Fail(FileError::InvalidFile);
    const std::vector<std::uint8_t>& bytes = files_[open->path];
    if (open->pointer < bytes.size()) {
        std::size_t left = bytes.size() - open->pointer;
        *done = static_cast<std::uint32_t>(count < left ? count : left);
        std::memcpy(buffer, bytes.data() + open->pointer, *done);
        open->pointer += *done;
    }
    return true;
}

bool MemoryFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                               std::uint32_t* done) {
    *done = 0;
    OpenFile* open = Find(file, false);
    if (!open) return Fail(FileError::InvalidFile);
    std::vector<std::uint8_t>& bytes = files_[open->path];
    // The resize fills a gap left by Seek with zeros: with 4 bytes, position 6 and a count of 3,
    // the file grows to 9 and bytes 4 and 5 are zero.
    if (bytes.size() < std::size_t{open->pointer} + count) bytes.resize(open->pointer + count);
    // A count of 0 skips the copy, so the buffer may then be null.
    if (count != 0) std::memcpy(bytes.data() + open->pointer, buffer, count);
    open->pointer += count;
    *done = count;
    return true;
}

// The offset is not held against the size: past the end, Read finds nothing and Write extends the
// file.
bool MemoryFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    OpenFile* open = Find(file, false);
    if (!open) return Fail(FileError::InvalidFile);
    open->pointer = offset;
    *now = offset;
    return true;
}

// The time is constant, so a write can't be noticed through it.
bool MemoryFileServices::WriteTime(Handle file, std::uint64_t* fileTime) {
    if (!Find(file, false)) return Fail(FileError::InvalidFile);
    *fileTime = 1;
    return true;
}

bool MemoryFileServices::CreateMapping(Handle file, Handle* mapping) {
    OpenFile* open = Find(file, false);
    if (!open) return Fail(FileError::InvalidFile);
    // An empty file can't be mapped.
    if (files_[open->path].empty()) return Fail(FileError::InvalidFile);
    // The record copies the path, so the mapping stays usable after the file handle is closed.
    OpenFile view{open->path, 0, true};
    *mapping = next_++;
    open_[*mapping] = view;
    return true;
}

bool MemoryFileServices::CloseMapping(Handle mapping) {
    if (!Find(mapping, true)) return Fail(FileError::InvalidFile);
    open_.erase(mapping);
    return true;
}

bool MemoryFileServices::MapView(Handle mapping, const std::uint8_t** view) {
    OpenFile* open = Find(mapping, true);
    if (!open) return Fail(FileError::InvalidFile);
    // Files are never written while mapped here, so the view stays put.
    *view = files_[open->path].data();
    // The view points into the file's own storage, not the mapping record, so it outlives
    // CloseMapping and needs its own UnmapView.
    ++views_;
    return true;
}

// The arguments are ignored; calls only have to balance those to MapView.
bool MemoryFileServices::UnmapView(const std::uint8_t*, std::uint32_t) {
    if (views_ == 0) return Fail(FileError::InvalidFile);
    --views_;
    return true;
}

bool MemoryFileServices::Move(const char* from, const char* to) {
    auto file = files_.find(from);
    if (file == files_.end()) return Fail(FileError::NotFound);
    if (files_.count(to)) return Fail(FileError::AlreadyExists);
    if (IsOpen(from)) return Fail(FileError::SharingViolation);
    // The bytes are taken out before the erase, which destroys the entry holding them.
    std::vector<std::uint8_t> bytes = std::move(file->second);
    files_.erase(file);
    files_[to] = std::move(bytes);
    return true;
}

// No directory is recorded: Inspect still reports the path as missing unless a file has that name.
bool MemoryFileServices::MakeDirectory(const char*) { return Fail(FileError::AlreadyExists); }

bool MemoryFileServices::Remove(const char* path) {
    if (!files_.count(path)) return Fail(FileError::NotFound);
    if (IsOpen(path)) return Fail(FileError::SharingViolation);
    files_.erase(path);
    return true;
}

// No links here: a name is always a file or nothing.
bool MemoryFileServices::RemoveLink(const char* path) {
    return Fail(files_.count(path) ? FileError::SharingViolation : FileError::NotFound);
}

bool MemoryFileServices::RemoveHeld(const char* path, Handle hold) {
    auto held = open_.find(hold);
    bool ours = held != open_.end() && held->second.path == path;
    // The hold is released even when the removal then fails. The comparison comes first because
    // erasing invalidates the iterator.
    open_.erase(hold);
    if (!ours || !files_.count(path)) return Fail(FileError::SharingViolation);
    files_.erase(path);
    return true;
}

bool MemoryFileServices::CreateTemporary(const char*, platform::ReplaceTarget,
                                         platform::TemporaryFile* temporary) {
    std::string name = "\x01" + std::to_string(++temporaries_);
    // The entry must exist from the start, since Replace looks the temporary up by name.
    files_[name];
    temporary->file = next_++;
    temporary->name = name;
    open_[temporary->file] = OpenFile{name};
    return true;
}

// Both handles and the temporary's entry are gone even when an existing target makes this fail,
// and its bytes are then dropped. Kinds other than Missing overwrite the target.
bool MemoryFileServices::Replace(platform::TemporaryFile* temporary, const char* target,
                                 platform::ReplaceTarget kind, Handle hold) {
    if (platform::IsHeld(kind)) open_.erase(hold);
    open_.erase(temporary->file);
    auto file = files_.find(temporary->name);
    if (file == files_.end()) return Fail(FileError::NotFound);
    std::vector<std::uint8_t> bytes = std::move(file->second);
    files_.erase(file);
    if (kind == platform::ReplaceTarget::Missing && files_.count(target)) {
        return Fail(FileError::AlreadyExists);
    }
    files_[target] = std::move(bytes);
    return true;
}

// Erasing absent keys does nothing, so this also succeeds after Replace.
bool MemoryFileServices::DiscardTemporary(platform::TemporaryFile* temporary) {
    open_.erase(temporary->file);
    files_.erase(temporary->name);
    return true;
}

// A missing path is an answer here, not a failure.
bool MemoryFileServices::Inspect(const char* path, platform::PathKind* kind) {
    *kind = files_.count(path) ? platform::PathKind::File : platform::PathKind::Missing;
    last_ = FileError::None;
    return true;
}

bool MemoryFileServices::ListDirectory(const char*,
                                       std::vector<platform::DirectoryEntry>* entries) {
    // Cleared before failing, so the caller doesn't see entries from an earlier listing.
    entries->clear();
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::ResolvePath(const char* path, std::string* resolved) {
    *resolved = path;
    last_ = FileError::None;
    return true;
}

bool MemoryFileServices::OpenFileAt(platform::Handle, const char*, platform::Access,
                                    platform::Share, platform::Disposition, platform::Handle*) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::InspectAt(platform::Handle, const char*, platform::PathKind*) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::MakeDirectoryAt(platform::Handle, const char*) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::CreateTemporaryAt(platform::Handle, platform::TemporaryFile*) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::ReplaceAt(platform::TemporaryFile*, platform::Handle, const char*,
                                   platform::ReplaceTarget, platform::Handle) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::OpenDirectory(const char*, platform::Handle*, platform::EntryStatus*) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::OpenAt(platform::Handle, const char*, bool, platform::Handle*,
                                platform::EntryStatus*) {
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::ListDirectoryAt(platform::Handle,
                                         std::vector<platform::DirectoryEntry>* entries) {
    entries->clear();
    return Fail(FileError::NotFound);
}

bool MemoryFileServices::ResolveHandle(platform::Handle, std::string*) {
    return Fail(FileError::NotFound);
}

// The handle isn't looked up, so even a closed one succeeds.
bool MemoryFileServices::Flush(platform::Handle) {
    last_ = FileError::None;
    return true;
}

bool MemoryFileServices::FlushEntry(const char*) {
    last_ = FileError::None;
    return true;
}

// The fuzzed runs have no standard streams.
bool MemoryFileServices::OpenStandardStream(platform::StandardStream, platform::Handle*,
                                            platform::EntryStatus*) {
    return Fail(FileError::InvalidFile);
}

}  // namespace platform::testing
