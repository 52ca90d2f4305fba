#include "heightconv/system/testing/crash_recording_file_services.h"

#include <algorithm>
#include <cstring>

namespace heightconv::system::testing {

std::string CrashFolderOf(const std::string& name) {
    const std::string::size_type slash = name.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? name.substr(0, 1) : name.substr(0, slash);
}

void CrashRecordingFileServices::PutFile(const std::string& name, const std::string& content) {
    const int file = NewFile(content);
    names_[name] = file;
    initialNames_[name] = file;
    initialContents_[file] = content;
}

void CrashRecordingFileServices::PutFolder(const std::string& name) { folders_.insert(name); }

std::optional<std::string> CrashRecordingFileServices::Content(const std::string& name) const {
    const auto found = names_.find(name);
    if (found == names_.end()) return std::nullopt;
    return contents_.at(found->second);
}

std::vector<std::string> CrashRecordingFileServices::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, file] : names_) names.push_back(name);
    return names;
}

bool CrashRecordingFileServices::Fail(FileError error) {
    lastError_ = error;
    return false;
}

bool CrashRecordingFileServices::Succeed() {
    lastError_ = FileError::None;
    return true;
}

CrashRecordingFileServices::OpenFile* CrashRecordingFileServices::Find(Handle handle) {
    const auto found = handles_.find(handle);
    return found == handles_.end() ? nullptr : &found->second;
}

int CrashRecordingFileServices::NewFile(const std::string& content) {
    const int file = nextFile_++;
    contents_[file] = content;
    return file;
}

bool CrashRecordingFileServices::Open(const char* path, Access, Share, Disposition disposition,
                                      Handle* out) {
    if (folders_.count(path)) return Fail(FileError::AccessDenied);
    auto found = names_.find(path);
    if (found == names_.end()) {
        // The converters create nothing by name: every new file is a
        // temporary that Replace places.
        if (disposition != Disposition::OpenExisting) return Fail(FileError::AccessDenied);
        return Fail(FileError::NotFound);
    }
    if (disposition == Disposition::CreateNew) return Fail(FileError::AlreadyExists);
    const Handle handle = nextHandle_++;
    handles_[handle] = OpenFile{found->second};
    *out = handle;
    return Succeed();
}

bool CrashRecordingFileServices::Close(Handle file) {
    if (handles_.erase(file) == 0) return Fail(FileError::InvalidFile);
    return Succeed();
}

bool CrashRecordingFileServices::Size(Handle file, std::uint32_t* size) {
    const OpenFile* open = Find(file);
    if (!open) return Fail(FileError::InvalidFile);
    *size = static_cast<std::uint32_t>(contents_[open->file].size());
    return Succeed();
}

bool CrashRecordingFileServices::Read(Handle file, void* buffer, std::uint32_t count,
                                      std::uint32_t* done) {
    OpenFile* open = Find(file);
    if (!open) return Fail(FileError::InvalidFile);
    const std::string& content = contents_[open->file];
    const std::size_t at = std::min(open->position, content.size());
    const std::size_t got = std::min<std::size_t>(count, content.size() - at);
    std::memcpy(buffer, content.data() + at, got);
    open->position = at + got;
    *done = static_cast<std::uint32_t>(got);
    return Succeed();
}

bool CrashRecordingFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done) {
    OpenFile* open = Find(file);
    if (!open) return Fail(FileError::InvalidFile);
    std::string& content = contents_[open->file];
    if (content.size() < open->position + count) content.resize(open->position + count, '\0');
    content.replace(open->position, count, static_cast<const char*>(buffer), count);
    events_.push_back({CrashEvent::Kind::Write,
                       open->file,
                       {},
                       open->position,
                       std::string(static_cast<const char*>(buffer), count)});
    open->position += count;
    *done = count;
    return Succeed();
}

bool CrashRecordingFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    OpenFile* open = Find(file);
    if (!open) return Fail(FileError::InvalidFile);
    open->position = offset;
    *now = offset;
    return Succeed();
}

bool CrashRecordingFileServices::CreateTemporary(const char* target, ReplaceTarget,
                                                 TemporaryFile* temporary) {
    if (!folders_.count(CrashFolderOf(target))) return Fail(FileError::NotFound);
    // Unnamed, as on Linux: it has a name only once Replace gives it one.
    const Handle handle = nextHandle_++;
    handles_[handle] = OpenFile{NewFile("")};
    temporary->file = handle;
    temporary->name.clear();
    return Succeed();
}

bool CrashRecordingFileServices::Replace(TemporaryFile* temporary, const char* target,
                                         ReplaceTarget kind, Handle hold) {
    const OpenFile* open = Find(temporary->file);
    if (!open) return Fail(FileError::InvalidFile);
    const int file = open->file;
    int held = -1;
    if (kind == ReplaceTarget::HeldFile) {
        if (const OpenFile* holding = Find(hold)) held = holding->file;
        handles_.erase(hold);
    }
    handles_.erase(temporary->file);
    const auto now = names_.find(target);
    FileError refused = FileError::None;
    if (kind == ReplaceTarget::Missing && now != names_.end()) refused = FileError::AlreadyExists;
    if (kind == ReplaceTarget::HeldFile && (now == names_.end() || now->second != held)) {
        refused = FileError::SharingViolation;
    }
    if (kind == ReplaceTarget::Link) refused = FileError::InvalidFile;  // no links here
    if (refused != FileError::None) {
        contents_.erase(file);
        return Fail(refused);
    }
    if (!skipFileFlush_) events_.push_back({CrashEvent::Kind::FlushFile, file, {}, 0, {}});
    names_[target] = file;
    events_.push_back({CrashEvent::Kind::Bind, file, target, 0, {}});
    temporary->name.clear();
    return Succeed();
}

bool CrashRecordingFileServices::FlushEntry(const char* path) {
    if (!skipFolderFlush_) {
        events_.push_back({CrashEvent::Kind::FlushFolder, -1, CrashFolderOf(path), 0, {}});
    }
    return Succeed();
}

bool CrashRecordingFileServices::DiscardTemporary(TemporaryFile* temporary) {
    const OpenFile* open = Find(temporary->file);
    if (!open) return Fail(FileError::InvalidFile);
    contents_.erase(open->file);
    handles_.erase(temporary->file);
    temporary->name.clear();
    return Succeed();
}

bool CrashRecordingFileServices::Inspect(const char* path, PathKind* kind) {
    *kind = folders_.count(path) ? PathKind::Directory
            : names_.count(path) ? PathKind::File
                                 : PathKind::Missing;
    return Succeed();
}

bool CrashRecordingFileServices::Examine(const char* path, PathKind* kind) {
    return Inspect(path, kind);
}

bool CrashRecordingFileServices::OpenStream(const char*, Handle*) {
    return Fail(FileError::AccessDenied);
}

bool CrashRecordingFileServices::ResolvePath(const char* path, std::string* resolved) {
    *resolved = path;
    return Succeed();
}

bool CrashRecordingFileServices::AbsolutePath(const char* path, std::string* absolute) {
    *absolute = path;
    return Succeed();
}

}  // namespace heightconv::system::testing
