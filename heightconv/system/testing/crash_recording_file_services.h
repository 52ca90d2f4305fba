// A file system in memory for crash-state walks (mirror of the platform's
// crash-recording double): it serves every call of the file services as the
// contract of file_services.h says, and records in order every event that
// decides what a power cut leaves on the disk: each write (the file and the
// bytes), each flush of a file, each name given to a file (a link at a new
// name, a rename over an old one) and each flush of a folder.
//
// Replace follows its contract: the temporary is flushed, then takes the
// target's name. Two switches break the contract on purpose, so that a test
// can show that the walk finds what a writer without them would leave.
//
// What is on the disk at the start (PutFile) is all flushed. The double is
// single-threaded and knows no links, devices or sharing: the converters'
// paths through those are the native tests' concern.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "heightconv/system/file_services.h"

namespace heightconv::system::testing {

struct CrashEvent {
    enum class Kind {
        Write,        // `bytes` written to `file` at `offset`
        FlushFile,    // `file`'s content and attributes on the disk
        Bind,         // `name` now leads to `file` (link or rename over)
        FlushFolder,  // the names bound in folder `name` on the disk
    };
    Kind kind;
    int file = -1;
    std::string name;
    std::size_t offset = 0;
    std::string bytes;
};

class CrashRecordingFileServices final : public FileServices {
  public:
    // A file on the disk before the run, flushed; also a folder.
    void PutFile(const std::string& name, const std::string& content);
    void PutFolder(const std::string& name);

    // What a name leads to now (the run's view, caches included).
    std::optional<std::string> Content(const std::string& name) const;
    std::vector<std::string> Names() const;
    const std::vector<CrashEvent>& Events() const { return events_; }
    int LiveHandles() const { return static_cast<int>(handles_.size()); }

    // Contract breaks, for the walk's own test: Replace names the temporary
    // without flushing it first; FlushEntry does nothing.
    void SkipFlushBeforeReplace(bool skip) { skipFileFlush_ = skip; }
    void SkipFolderFlush(bool skip) { skipFolderFlush_ = skip; }

    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override;
    bool Close(Handle file) override;
    bool Size(Handle file, std::uint32_t* size) override;
    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override;
    bool CreateTemporary(const char* target, ReplaceTarget kind,
                         TemporaryFile* temporary) override;
    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override;
    bool FlushEntry(const char* path) override;
    bool DiscardTemporary(TemporaryFile* temporary) override;
    bool Inspect(const char* path, PathKind* kind) override;
    bool Examine(const char* path, PathKind* kind) override;
    bool OpenStream(const char* path, Handle* out) override;
    bool ResolvePath(const char* path, std::string* resolved) override;
    bool AbsolutePath(const char* path, std::string* absolute) override;
    FileError LastError() override { return lastError_; }

    // The files at the start: every name and the file it leads to, and
    // every file's content (ids as in the events).
    const std::map<std::string, int>& InitialNames() const { return initialNames_; }
    const std::map<int, std::string>& InitialContents() const { return initialContents_; }

  private:
    struct OpenFile {
        int file;
        std::size_t position = 0;
    };
    bool Fail(FileError error);
    bool Succeed();
    OpenFile* Find(Handle handle);
    int NewFile(const std::string& content);

    std::map<std::string, int> names_;
    std::map<int, std::string> contents_;
    std::set<std::string> folders_{"."};
    std::map<Handle, OpenFile> handles_;
    std::map<std::string, int> initialNames_;
    std::map<int, std::string> initialContents_;
    std::vector<CrashEvent> events_;
    Handle nextHandle_ = 100;
    int nextFile_ = 1;
    bool skipFileFlush_ = false;
    bool skipFolderFlush_ = false;
    FileError lastError_ = FileError::None;
};

// The folder part of a name as the double keys it: "." for a bare name.
std::string CrashFolderOf(const std::string& name);

}  // namespace heightconv::system::testing
