/*
 * Forwards file calls to another implementation and turns the successful ones that change the disk
 * into an ordered list of events. A file is known by its number, the index of its starting bytes
 * in the record; one map leads to it from the names as they stand now, another from the open
 * handles. Writes therefore stay with their file through renames and removals. Each handle carries
 * its own position, moved by Read, Write and Seek, which gives a write event its offset. A handle
 * has to be opened through this object for its writes to find their file.
 */
#include "platform/testing/crash_recording_file_services.h"

#include <filesystem>
#include <system_error>

#include "platform/testing/whole_file.h"

namespace platform::testing {

namespace fs = std::filesystem;

// Gathers characters up to either kind of slash, then joins the components worth keeping:
// "./a//b/" becomes "a/b", and "." becomes the empty name, which stands for the working directory.
// A ".." component is kept as it is.
std::string RecordedName(const char* path) {
    std::string name;
    std::string component;
    auto finish = [&] {
        if (!component.empty() && component != ".") {
            if (!name.empty()) name += '/';
            name += component;
        }
        component.clear();
    };
    for (const char* at = path; *at; ++at) {
        if (*at == '/' || *at == '\\') {
            finish();
        } else {
            component += *at;
        }
    }
    // The last component has no separator after it to finish it.
    finish();
    return name;
}

// Takes the starting state before the run changes anything: directories by name, regular files by
// name and content.
CrashRecordingFileServices::CrashRecordingFileServices(FileServices& inner) : inner_(inner) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(".", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string name = RecordedName(it->path().generic_string().c_str());
        if (it->is_directory()) {
            record_.directories.insert(name);
        } else if (it->is_regular_file()) {
            // Taken before the push below, so the number is the index the content is about to get:
            // 0 for the first file.
            record_.names[name] = static_cast<int>(record_.contents.size());
            record_.contents.push_back(ReadFileBytes(it->path()));
        }
    }
    // From here the two maps part: the record keeps the names of the start, while names_ follows
    // the run.
    names_ = record_.names;
}

void CrashRecordingFileServices::Add(CrashEventKind kind, int file, std::string path,
                                     std::string from, std::uint64_t offset, std::string bytes) {
    record_.events.push_back(
        {kind, file, std::move(path), std::move(from), offset, std::move(bytes)});
}

// A new file starts out empty; what it comes to hold is told by its Write events. After a start
// with three files the first new one is number 3.
int CrashRecordingFileServices::NewFile() {
    record_.contents.emplace_back();
    return static_cast<int>(record_.contents.size()) - 1;
}

// A known name gives its file's number. An unknown one opened in a way that may create it gets a
// new number and a Link event. An unknown one opened as existing keeps -1, so that writes to it
// count as unknown.
bool CrashRecordingFileServices::Open(const char* path, Access access, Share share,
                                      Disposition disposition, Handle* out) {
    if (!inner_.Open(path, access, share, disposition, out)) return false;
    std::string name = RecordedName(path);
    Opened opened;
    auto found = names_.find(name);
    if (found != names_.end()) {
        opened.file = found->second;
    } else if (disposition != Disposition::OpenExisting) {
        opened.file = NewFile();
        names_[name] = opened.file;
        Add(CrashEventKind::Link, opened.file, name);
    }
    // Assigned, not inserted, because a handle value can come back after a close and must not keep
    // the old file or position.
    opened_[*out] = opened;
    return true;
}

bool CrashRecordingFileServices::Close(Handle file) {
    // Forgotten even when the close fails, since the value may be handed out again for another
    // file.
    opened_.erase(file);
    return inner_.Close(file);
}

bool CrashRecordingFileServices::Size(Handle file, std::uint32_t* size) {
    return inner_.Size(file, size);
}

bool CrashRecordingFileServices::Read(Handle file, void* buffer, std::uint32_t count,
                                      std::uint32_t* done) {
    *done = 0;
    bool ok = inner_.Read(file, buffer, count, done);
    // Reads move the same position that writes are recorded at, by the bytes that arrived and not
    // by those asked for.
    if (auto found = opened_.find(file); found != opened_.end()) found->second.position += *done;
    return ok;
}

bool CrashRecordingFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done) {
    *done = 0;
    bool ok = inner_.Write(file, buffer, count, done);
    // A write through a handle with no known file is still carried out, but only counted, as there
    // is no file to record it on.
    auto found = opened_.find(file);
    if (found == opened_.end() || found->second.file < 0) {
        ++unknownWrites_;
        return ok;
    }
    // Records what was written even when the call failed, since those bytes may be on the disk.
    // With the position at 100, a write of 10 bytes that manages 4 gives an event at offset 100
    // with 4 bytes, and the position becomes 104.
    Add(CrashEventKind::Write, found->second.file, {}, {}, found->second.position,
        std::string(static_cast<const char*>(buffer), *done));
    found->second.position += *done;
    return ok;
}

bool CrashRecordingFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    bool ok = inner_.Seek(file, offset, now);
    if (auto found = opened_.find(file); ok && found != opened_.end()) {
        // Uses the position reported back, not the one asked for; a failed seek leaves the
        // recorded one alone.
        found->second.position = *now;
    }
    return ok;
}

bool CrashRecordingFileServices::WriteTime(Handle file, std::uint64_t* fileTime) {
    return inner_.WriteTime(file, fileTime);
}

bool CrashRecordingFileServices::CreateMapping(Handle file, Handle* mapping) {
    return inner_.CreateMapping(file, mapping);
}

bool CrashRecordingFileServices::CloseMapping(Handle mapping) {
    return inner_.CloseMapping(mapping);
}

bool CrashRecordingFileServices::MapView(Handle mapping, const std::uint8_t** view) {
    return inner_.MapView(mapping, view);
}

bool CrashRecordingFileServices::UnmapView(const std::uint8_t* view, std::uint32_t length) {
    return inner_.UnmapView(view, length);
}

// The moved file keeps its number under the new name, and a file that had that name loses it. The
// event is added even when the source is no file in names_, and carries names only, hence the -1.
bool CrashRecordingFileServices::Move(const char* from, const char* to) {
    if (!inner_.Move(from, to)) return false;
    std::string source = RecordedName(from);
    std::string target = RecordedName(to);
    if (auto found = names_.find(source); found != names_.end()) {
        names_[target] = found->second;
        names_.erase(source);
    }
    Add(CrashEventKind::Rename, -1, target, source);
    return true;
}

bool CrashRecordingFileServices::MakeDirectory(const char* path) {
    if (!inner_.MakeDirectory(path)) return false;
    Add(CrashEventKind::MakeDirectory, -1, RecordedName(path));
    return true;
}

bool CrashRecordingFileServices::Remove(const char* path) {
    if (!inner_.Remove(path)) return false;
    std::string name = RecordedName(path);
    // Only the name goes. A handle still open on the file keeps its number, so later writes
    // through it are still recorded.
    names_.erase(name);
    Add(CrashEventKind::Unlink, -1, name);
    return true;
}

bool CrashRecordingFileServices::RemoveLink(const char* path) {
    if (!inner_.RemoveLink(path)) return false;
    std::string name = RecordedName(path);
    names_.erase(name);
    Add(CrashEventKind::Unlink, -1, name);
    return true;
}

bool CrashRecordingFileServices::RemoveHeld(const char* path, Handle hold) {
    // Dropped before the call because the hold ends with it, whether or not the removal succeeds.
    opened_.erase(hold);
    if (!inner_.RemoveHeld(path, hold)) return false;
    std::string name = RecordedName(path);
    names_.erase(name);
    Add(CrashEventKind::Unlink, -1, name);
    return true;
}

// Gives the temporary a number but adds no event for a name: as far as the record goes it is
// nameless until Replace puts it in place.
bool CrashRecordingFileServices::CreateTemporary(const char* target, ReplaceTarget kind,
                                                 TemporaryFile* temporary) {
    if (!inner_.CreateTemporary(target, kind, temporary)) return false;
    Opened opened;
    opened.file = NewFile();
    opened_[temporary->file] = opened;
    return true;
}

bool CrashRecordingFileServices::Replace(TemporaryFile* temporary, const char* target,
                                         ReplaceTarget kind, Handle hold) {
    // The handle, the file number and the in-place flag are read before the inner call, which uses
    // the temporary up.
    Handle file = temporary->file;
    auto found = opened_.find(file);
    int recorded = found != opened_.end() ? found->second.file : -1;
    // Written into the held file where the directory takes no new name: no
    // step of that is one the record can vouch for.
    bool inPlace = temporary->inPlace;
    bool ok = inner_.Replace(temporary, target, kind, hold);
    opened_.erase(file);
    if (IsHeld(kind)) opened_.erase(hold);
    std::string name = RecordedName(target);
    if (!ok) {
        // The file Begin created went with the failure, unless another took its name.
        PathKind now = PathKind::File;
        // Looks at the target again, so that the name is dropped only if nothing stands there now.
        if (kind == ReplaceTarget::CreatedFile && inner_.Inspect(target, &now) &&
            now == PathKind::Missing) {
            names_.erase(name);
            Add(CrashEventKind::Unlink, -1, name);
        }
        return false;
    }
    // Nothing is recorded here and names_ stays as it was, yet the call did succeed. The raised
    // count tells the walk that the record is incomplete.
    if (recorded < 0 || inPlace) {
        ++unknownWrites_;
        return true;
    }
    // The flush goes in ahead of the name, so that the order of the events has the contents on
    // disk before anything can be found under the target's name.
    Add(CrashEventKind::Flush, recorded);
    Add(kind == ReplaceTarget::Missing ? CrashEventKind::Link : CrashEventKind::Place, recorded,
        name);
    // A later open of the target finds the temporary's number, while handles on the replaced file
    // keep the old one.
    names_[name] = recorded;
    return true;
}

// Needs no Unlink event, as no name was recorded. Writes already recorded stay in the list, on a
// file without a name.
bool CrashRecordingFileServices::DiscardTemporary(TemporaryFile* temporary) {
    opened_.erase(temporary->file);
    return inner_.DiscardTemporary(temporary);
}

bool CrashRecordingFileServices::Inspect(const char* path, PathKind* kind) {
    return inner_.Inspect(path, kind);
}

bool CrashRecordingFileServices::ListDirectory(const char* path,
                                               std::vector<DirectoryEntry>* entries) {
    return inner_.ListDirectory(path, entries);
}

bool CrashRecordingFileServices::ResolvePath(const char* path, std::string* resolved) {
    return inner_.ResolvePath(path, resolved);
}

// A handle opened as "out" gives "out/a" for the entry "a". One opened as "." has the empty name
// and gives plain "a", as does a handle that is not known.
std::string CrashRecordingFileServices::EntryName(Handle directory, const char* name) const {
    auto parent = opened_.find(directory);
    std::string above = parent != opened_.end() ? parent->second.directory : std::string();
    return above.empty() ? RecordedName(name) : above + "/" + RecordedName(name);
}

// Follows the same three cases as Open, with the entry's name worked out from the directory
// handle.
bool CrashRecordingFileServices::OpenFileAt(Handle directory, const char* name, Access access,
                                            Share share, Disposition disposition, Handle* out) {
    if (!inner_.OpenFileAt(directory, name, access, share, disposition, out)) return false;
    std::string entry = EntryName(directory, name);
    Opened opened;
    if (auto file = names_.find(entry); file != names_.end()) {
        opened.file = file->second;
    } else if (disposition != Disposition::OpenExisting) {
        opened.file = NewFile();
        names_[entry] = opened.file;
        Add(CrashEventKind::Link, opened.file, entry);
    }
    opened_[*out] = opened;
    return true;
}

bool CrashRecordingFileServices::InspectAt(Handle directory, const char* name, PathKind* kind) {
    return inner_.InspectAt(directory, name, kind);
}

bool CrashRecordingFileServices::MakeDirectoryAt(Handle directory, const char* name) {
    if (!inner_.MakeDirectoryAt(directory, name)) return false;
    Add(CrashEventKind::MakeDirectory, -1, EntryName(directory, name));
    return true;
}

bool CrashRecordingFileServices::CreateTemporaryAt(Handle directory, TemporaryFile* temporary) {
    if (!inner_.CreateTemporaryAt(directory, temporary)) return false;
    Opened opened;
    opened.file = NewFile();
    opened_[temporary->file] = opened;
    return true;
}

// Records as Replace does, flush before name, but a failure adds no event, and HeldFile is the one
// kind whose hold is forgotten.
bool CrashRecordingFileServices::ReplaceAt(TemporaryFile* temporary, Handle directory,
                                           const char* name, ReplaceTarget kind, Handle hold) {
    Handle file = temporary->file;
    auto found = opened_.find(file);
    int recorded = found != opened_.end() ? found->second.file : -1;
    std::string entry = EntryName(directory, name);
    bool ok = inner_.ReplaceAt(temporary, directory, name, kind, hold);
    opened_.erase(file);
    if (kind == ReplaceTarget::HeldFile) opened_.erase(hold);
    if (!ok) return false;
    if (recorded < 0) {
        ++unknownWrites_;
        return true;
    }
    Add(CrashEventKind::Flush, recorded);
    Add(kind == ReplaceTarget::Missing ? CrashEventKind::Link : CrashEventKind::Place, recorded,
        entry);
    names_[entry] = recorded;
    return true;
}

bool CrashRecordingFileServices::OpenDirectory(const char* path, Handle* out, EntryStatus* status) {
    if (!inner_.OpenDirectory(path, out, status)) return false;
    Opened opened;
    opened.isDirectory = true;
    // EntryName and OpenAt build the names of entries on this one, and Flush reports it.
    opened.directory = RecordedName(path);
    opened_[*out] = opened;
    return true;
}

bool CrashRecordingFileServices::OpenAt(Handle directory, const char* name, bool followLink,
                                        Handle* out, EntryStatus* status) {
    if (!inner_.OpenAt(directory, name, followLink, out, status)) return false;
    // The call can succeed without opening anything; then there is no handle to remember.
    if (!status->opened) return true;
    Opened opened;
    // Below an unknown directory the entry keeps its defaults: writes through the handle count as
    // unknown and a flush adds no event.
    if (auto parent = opened_.find(directory); parent != opened_.end()) {
        std::string child = parent->second.directory.empty()
                                ? RecordedName(name)
                                : parent->second.directory + "/" + RecordedName(name);
        if (status->kind == EntryKind::Directory) {
            opened.isDirectory = true;
            opened.directory = child;
        } else if (auto file = names_.find(child); file != names_.end()) {
            opened.file = file->second;
        }
    }
    opened_[*out] = opened;
    return true;
}

bool CrashRecordingFileServices::ListDirectoryAt(Handle directory,
                                                 std::vector<DirectoryEntry>* entries) {
    return inner_.ListDirectoryAt(directory, entries);
}

bool CrashRecordingFileServices::ResolveHandle(Handle handle, std::string* resolved) {
    return inner_.ResolveHandle(handle, resolved);
}

bool CrashRecordingFileServices::Flush(Handle file) {
    if (!inner_.Flush(file)) return false;
    auto found = opened_.find(file);
    // A successful flush of an unknown handle adds nothing, and unlike a write it is not counted
    // either.
    if (found == opened_.end()) return true;
    if (found->second.isDirectory) {
        Add(CrashEventKind::FlushDirectory, -1, found->second.directory);
    } else if (found->second.file >= 0) {
        Add(CrashEventKind::Flush, found->second.file);
    }
    return true;
}

bool CrashRecordingFileServices::FlushEntry(const char* path) {
    if (!inner_.FlushEntry(path)) return false;
    // The event names the directory that holds the entry, not the entry itself.
    Add(CrashEventKind::FlushDirectory, -1, DirectoryOfName(RecordedName(path)));
    return true;
}

bool CrashRecordingFileServices::OpenStandardStream(StandardStream stream, Handle* out,
                                                    EntryStatus* status) {
    return inner_.OpenStandardStream(stream, out, status);
}

}  // namespace platform::testing
