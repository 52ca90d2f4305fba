// A FileServices double for the crash-state walk: forwards every call to
// another implementation, so the run does what it always does, and records
// what reaches the disk when (see crash_states.h): every write, flush, new
// name, rename, removal, new directory and directory flush, by file.
//
// What it records is the file services' contract, not the system calls
// beneath it: Replace is its temporary's flush and then the new name (a link
// for a missing target, a replacing rename otherwise), as file_services.h
// promises. The tree it knows is the working directory's when the object is
// made; names are taken relative to it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/testing/crash_states.h"

namespace platform::testing {

class CrashRecordingFileServices final : public FileServices {
  public:
    explicit CrashRecordingFileServices(FileServices& inner = NativeFileServices());

    const CrashRecord& Record() const { return record_; }
    // Writes the record could not put on any file it knows (a handle it did
    // not see opened); a walk that meets one cannot vouch for its states.
    int UnknownWrites() const { return unknownWrites_; }

    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override;
    bool Close(Handle file) override;
    bool Size(Handle file, std::uint32_t* size) override;
    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override;
    bool WriteTime(Handle file, std::uint64_t* fileTime) override;
    bool CreateMapping(Handle file, Handle* mapping) override;
    bool CloseMapping(Handle mapping) override;
    bool MapView(Handle mapping, const std::uint8_t** view) override;
    bool UnmapView(const std::uint8_t* view, std::uint32_t length) override;
    bool Move(const char* from, const char* to) override;
    bool MakeDirectory(const char* path) override;
    bool Remove(const char* path) override;
    bool RemoveLink(const char* path) override;
    bool RemoveHeld(const char* path, Handle hold) override;
    bool CreateTemporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary) override;
    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override;
    bool DiscardTemporary(TemporaryFile* temporary) override;
    bool Inspect(const char* path, PathKind* kind) override;
    bool ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) override;
    bool ResolvePath(const char* path, std::string* resolved) override;
    // The handle-relative calls, recorded under the name of the entry below
    // the directory the handle was opened as.
    bool OpenFileAt(Handle directory, const char* name, Access access, Share share,
                    Disposition disposition, Handle* out) override;
    bool InspectAt(Handle directory, const char* name, PathKind* kind) override;
    bool MakeDirectoryAt(Handle directory, const char* name) override;
    bool CreateTemporaryAt(Handle directory, TemporaryFile* temporary) override;
    bool ReplaceAt(TemporaryFile* temporary, Handle directory, const char* name, ReplaceTarget kind,
                   Handle hold) override;
    bool OpenDirectory(const char* path, Handle* out, EntryStatus* status) override;
    bool OpenAt(Handle directory, const char* name, bool followLink, Handle* out,
                EntryStatus* status) override;
    bool ListDirectoryAt(Handle directory, std::vector<DirectoryEntry>* entries) override;
    bool ResolveHandle(Handle handle, std::string* resolved) override;
    bool Flush(Handle file) override;
    bool FlushEntry(const char* path) override;
    // Forwarded; a stream is no file of the record.
    bool OpenStandardStream(StandardStream stream, Handle* out, EntryStatus* status) override;
    FileError LastError() override { return inner_.LastError(); }

  private:
    struct Opened {
        int file = -1;          // the recorded file, or -1
        std::string directory;  // for an open directory: its name
        bool isDirectory = false;
        std::uint64_t position = 0;
    };

    int NewFile();
    // The recorded name of the entry `name` of the open `directory`.
    std::string EntryName(Handle directory, const char* name) const;
    void Add(CrashEventKind kind, int file, std::string path = {}, std::string from = {},
             std::uint64_t offset = 0, std::string bytes = {});

    FileServices& inner_;
    CrashRecord record_;
    std::map<std::string, int> names_;  // the names as the run sees them now
    std::map<Handle, Opened> opened_;
    int unknownWrites_ = 0;
};

// A name as the record keeps it: '/' between components, no "." components,
// no separator at either end.
std::string RecordedName(const char* path);

}  // namespace platform::testing
