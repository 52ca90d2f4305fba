// A FileServices double for the crash-state walk: forwards every call to
// another implementation, so the run does what it always does, and records
// what reaches the disk when (see crash_states.h): every write, flush, new
// name and directory flush, by file.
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

#include "heightconv/system/file_services.h"
#include "heightconv/system/testing/crash_states.h"

namespace heightconv::system::testing {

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
    bool CreateTemporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary) override;
    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override;
    bool FlushEntry(const char* path) override;
    bool DiscardTemporary(TemporaryFile* temporary) override;
    bool Inspect(const char* path, PathKind* kind) override;
    bool Examine(const char* path, PathKind* kind) override;
    bool OpenStream(const char* path, Handle* out) override;
    bool ResolvePath(const char* path, std::string* resolved) override;
    bool AbsolutePath(const char* path, std::string* absolute) override;
    bool IdentifyHandle(Handle file, FileIdentity* identity) override;
    bool Identify(const char* path, FileIdentity* identity) override;
    bool OpenStandardStream(StandardStream stream, Handle* out) override;
    FileError LastError() override { return inner_.LastError(); }

  private:
    struct Opened {
        int file = -1;  // the recorded file, or -1
        std::uint64_t position = 0;
    };

    int NewFile();
    void Add(CrashEventKind kind, int file, std::string path = {}, std::uint64_t offset = 0,
             std::string bytes = {});

    FileServices& inner_;
    CrashRecord record_;
    std::map<std::string, int> names_;  // the names as the run sees them now
    std::map<Handle, Opened> opened_;
    int unknownWrites_ = 0;
};

// A name as the record keeps it: '/' between components, no "." components,
// no separator at either end.
std::string RecordedName(const char* path);

}  // namespace heightconv::system::testing
