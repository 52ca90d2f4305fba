/*
 * Passes calls on to the inner services and turns what changes the disk into a list of events on
 * numbered files. A file's number is its index in record_.contents, which keeps only starting
 * contents; later bytes live in the events. names_ leads from a name to its number as the run goes
 * on, and opened_ from a handle to its number and position, so that Write can tell which file and
 * offset its bytes belong to. What cannot be tied to a number raises unknownWrites_ instead of
 * entering the record.
 */
#include "heightconv/system/testing/crash_recording_file_services.h"

#include <filesystem>
#include <system_error>

#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {

namespace fs = std::filesystem;

// Works on the text alone: "./out//a.bin" and "out\a.bin" both become "out/a.bin". A ".."
// component is kept as it stands, and an absolute path loses its leading separator.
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
    // The last component has no separator after it, so it is finished here.
    finish();
    return name;
}

// Takes the tree as it is before the run, so it must be made before the run's first change. The
// scan stops at the first error the iterator reports.
CrashRecordingFileServices::CrashRecordingFileServices(FileServices& inner) : inner_(inner) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(".", error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string name = RecordedName(it->path().generic_string().c_str());
        if (it->is_directory()) {
            record_.directories.insert(name);
        } else if (it->is_regular_file()) {
            // The number is taken before the content is appended, which makes it the index of that
            // content.
            record_.names[name] = static_cast<int>(record_.contents.size());
            record_.contents.push_back(platform::testing::ReadFileBytes(it->path()));
        }
    }
    // record_.names stays as the tree was before the first event, since the walk replays from
    // there; names_ moves on with the run.
    names_ = record_.names;
}

void CrashRecordingFileServices::Add(CrashEventKind kind, int file, std::string path,
                                     std::uint64_t offset, std::string bytes) {
    record_.events.push_back({kind, file, std::move(path), {}, offset, std::move(bytes)});
}

int CrashRecordingFileServices::NewFile() {
    record_.contents.emplace_back();
    return static_cast<int>(record_.contents.size()) - 1;
}

bool CrashRecordingFileServices::Open(const char* path, Access access, Share share,
                                      Disposition disposition, Handle* out) {
    if (!inner_.Open(path, access, share, disposition, out)) return false;
    std::string name = RecordedName(path);
    Opened opened;
    auto found = names_.find(name);
    if (found != names_.end()) {
        // A known name keeps its number, so writes through several handles gather on one file.
        opened.file = found->second;
    } else if (disposition != Disposition::OpenExisting) {
        // An unknown name opened in a way that may create it counts as a new, empty file whose
        // name is not yet flushed. With OpenExisting the number stays -1, and writes through the
        // handle count as unknown.
        opened.file = NewFile();
        names_[name] = opened.file;
        Add(CrashEventKind::Link, opened.file, name);
    }
    opened_[*out] = opened;
    return true;
}

bool CrashRecordingFileServices::Close(Handle file) {
    // Forgotten whether or not the close succeeds, so that the entry cannot outlast the handle.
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
    // Reading moves the file position too; without this a write after a read would be recorded at
    // the wrong offset.
    if (auto found = opened_.find(file); found != opened_.end()) found->second.position += *done;
    return ok;
}

bool CrashRecordingFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done) {
    *done = 0;
    bool ok = inner_.Write(file, buffer, count, done);
    auto found = opened_.find(file);
    if (found == opened_.end() || found->second.file < 0) {
        ++unknownWrites_;
        return ok;
    }
    // Recorded even when the inner write failed, because the bytes in *done were written: a write
    // of 100 that stops after 40 gives a 40-byte event and moves the position by 40.
    Add(CrashEventKind::Write, found->second.file, {}, found->second.position,
        std::string(static_cast<const char*>(buffer), *done));
    found->second.position += *done;
    return ok;
}

bool CrashRecordingFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    bool ok = inner_.Seek(file, offset, now);
    // The position follows what the services report in *now, and stays put when the seek fails.
    if (auto found = opened_.find(file); ok && found != opened_.end()) {
        found->second.position = *now;
    }
    return ok;
}

bool CrashRecordingFileServices::CreateTemporary(const char* target, ReplaceTarget kind,
                                                 TemporaryFile* temporary) {
    if (!inner_.CreateTemporary(target, kind, temporary)) return false;
    Opened opened;
    // The temporary gets a number but no name event, so no crash state shows its content until
    // Replace gives it the target's name.
    opened.file = NewFile();
    opened_[temporary->file] = opened;
    return true;
}

bool CrashRecordingFileServices::Replace(TemporaryFile* temporary, const char* target,
                                         ReplaceTarget kind, Handle hold) {
    // The handle, its number and inPlace are copied out before the inner call, which receives the
    // temporary by pointer and may change it.
    Handle file = temporary->file;
    auto found = opened_.find(file);
    int recorded = found != opened_.end() ? found->second.file : -1;
    // Written into the held file where the directory takes no new name: no
    // step of that is one the record can vouch for.
    bool inPlace = temporary->inPlace;
    bool ok = inner_.Replace(temporary, target, kind, hold);
    // Dropped on failure as well as on success; a later write through either handle would count as
    // unknown.
    opened_.erase(file);
    if (kind == ReplaceTarget::HeldFile) opened_.erase(hold);
    if (!ok) return false;
    std::string name = RecordedName(target);
    // The caller still gets success; the raised count tells the walk that the record is
    // incomplete, and names_ keeps its entry for the target.
    if (recorded < 0 || inPlace) {
        ++unknownWrites_;
        return true;
    }
    // The flush has to precede the name: in the other order, a cut between the two could show the
    // new name leading to unflushed content.
    Add(CrashEventKind::Flush, recorded);
    Add(kind == ReplaceTarget::Missing ? CrashEventKind::Link : CrashEventKind::Place, recorded,
        name);
    names_[name] = recorded;
    return true;
}

bool CrashRecordingFileServices::FlushEntry(const char* path) {
    if (!inner_.FlushEntry(path)) return false;
    // Flushing the entry "out/a.bin" is recorded as a flush of "out"; for "a.bin" the directory is
    // the empty string, which is the working directory.
    Add(CrashEventKind::FlushDirectory, -1, DirectoryOfName(RecordedName(path)));
    return true;
}

bool CrashRecordingFileServices::DiscardTemporary(TemporaryFile* temporary) {
    opened_.erase(temporary->file);
    return inner_.DiscardTemporary(temporary);
}

bool CrashRecordingFileServices::Inspect(const char* path, PathKind* kind) {
    return inner_.Inspect(path, kind);
}

bool CrashRecordingFileServices::Examine(const char* path, PathKind* kind) {
    return inner_.Examine(path, kind);
}

// Number -1 makes writes to the stream raise UnknownWrites() rather than add events.
bool CrashRecordingFileServices::OpenStream(const char* path, Handle* out) {
    if (!inner_.OpenStream(path, out)) return false;
    // A device or FIFO: what goes to it is no file on the disk.
    opened_[*out] = Opened{};
    return true;
}

bool CrashRecordingFileServices::OpenStandardStream(StandardStream stream, Handle* out) {
    if (!inner_.OpenStandardStream(stream, out)) return false;
    // A pipe, a terminal or a file the caller chose: no file of the run's.
    opened_[*out] = Opened{};
    return true;
}

bool CrashRecordingFileServices::ResolvePath(const char* path, std::string* resolved) {
    return inner_.ResolvePath(path, resolved);
}

bool CrashRecordingFileServices::AbsolutePath(const char* path, std::string* absolute) {
    return inner_.AbsolutePath(path, absolute);
}

bool CrashRecordingFileServices::IdentifyHandle(Handle file, FileIdentity* identity) {
    return inner_.IdentifyHandle(file, identity);
}

bool CrashRecordingFileServices::Identify(const char* path, FileIdentity* identity) {
    return inner_.Identify(path, identity);
}

}  // namespace heightconv::system::testing
