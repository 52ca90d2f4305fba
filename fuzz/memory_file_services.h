// File services over files held in memory, so that a fuzzer runs the data
// file layer and the props mover many thousand times a second without a
// disk. Sharing rules are not modelled: each fuzz run is one thread with one
// opener per file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/file_services.h"

namespace platform::testing {

class MemoryFileServices final : public platform::FileServices {
  public:
    void Put(const std::string& path, const std::uint8_t* bytes, std::size_t size);
    // The content of `path`; false when there is no such file.
    bool Get(const std::string& path, std::vector<std::uint8_t>* bytes) const;
    // Whether everything opened has been closed, unmapped or released.
    bool NothingOpen() const { return open_.empty() && views_ == 0; }

    bool Open(const char* path, platform::Access access, platform::Share share,
              platform::Disposition disposition, platform::Handle* out) override;
    bool Close(platform::Handle file) override;
    bool Size(platform::Handle file, std::uint32_t* size) override;
    bool Read(platform::Handle file, void* buffer, std::uint32_t count,
              std::uint32_t* done) override;
    bool Write(platform::Handle file, const void* buffer, std::uint32_t count,
               std::uint32_t* done) override;
    bool Seek(platform::Handle file, std::uint32_t offset, std::uint32_t* now) override;
    bool WriteTime(platform::Handle file, std::uint64_t* fileTime) override;
    bool CreateMapping(platform::Handle file, platform::Handle* mapping) override;
    bool CloseMapping(platform::Handle mapping) override;
    bool MapView(platform::Handle mapping, const std::uint8_t** view) override;
    bool UnmapView(const std::uint8_t* view, std::uint32_t length) override;
    bool Move(const char* from, const char* to) override;
    bool MakeDirectory(const char* path) override;
    bool Remove(const char* path) override;
    // Temporaries are files of their own name space ("\x01" and a number),
    // which no caller spells.
    bool RemoveLink(const char* path) override;
    bool RemoveHeld(const char* path, platform::Handle hold) override;
    bool CreateTemporary(const char* target, platform::ReplaceTarget kind,
                         platform::TemporaryFile* temporary) override;
    bool Replace(platform::TemporaryFile* temporary, const char* target,
                 platform::ReplaceTarget kind, platform::Handle hold) override;
    bool DiscardTemporary(platform::TemporaryFile* temporary) override;
    bool Inspect(const char* path, platform::PathKind* kind) override;
    // Files only: no path names a directory.
    bool ListDirectory(const char* path, std::vector<platform::DirectoryEntry>* entries) override;
    // No links: a path names itself.
    bool ResolvePath(const char* path, std::string* resolved) override;
    // No directories to walk or write in: each of these fails with NotFound.
    bool OpenFileAt(platform::Handle directory, const char* name, platform::Access access,
                    platform::Share share, platform::Disposition disposition,
                    platform::Handle* out) override;
    bool InspectAt(platform::Handle directory, const char* name, platform::PathKind* kind) override;
    bool MakeDirectoryAt(platform::Handle directory, const char* name) override;
    bool CreateTemporaryAt(platform::Handle directory, platform::TemporaryFile* temporary) override;
    bool ReplaceAt(platform::TemporaryFile* temporary, platform::Handle directory, const char* name,
                   platform::ReplaceTarget kind, platform::Handle hold) override;
    bool OpenDirectory(const char* path, platform::Handle* out,
                       platform::EntryStatus* status) override;
    bool OpenAt(platform::Handle directory, const char* name, bool followLink,
                platform::Handle* out, platform::EntryStatus* status) override;
    bool ListDirectoryAt(platform::Handle directory,
                         std::vector<platform::DirectoryEntry>* entries) override;
    bool ResolveHandle(platform::Handle handle, std::string* resolved) override;
    // Memory has no power to lose: both succeed.
    bool Flush(platform::Handle file) override;
    bool FlushEntry(const char* path) override;
    bool OpenStandardStream(platform::StandardStream stream, platform::Handle* out,
                            platform::EntryStatus* status) override;
    platform::FileError LastError() override { return last_; }

  private:
    struct OpenFile {
        std::string path;
        std::uint32_t pointer = 0;
        bool mapping = false;
    };

    bool Fail(platform::FileError error);
    // The open file behind a handle, or null.
    OpenFile* Find(platform::Handle handle, bool mapping);
    bool IsOpen(const std::string& path) const;

    std::map<std::string, std::vector<std::uint8_t>> files_;
    std::map<platform::Handle, OpenFile> open_;
    platform::Handle next_ = 1;
    int temporaries_ = 0;
    int views_ = 0;
    platform::FileError last_ = platform::FileError::None;
};

}  // namespace platform::testing
