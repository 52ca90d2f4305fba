// The converter's file services (heightconv/system/file_services.h) over
// files held in memory, so that a fuzzer runs a whole conversion, its
// replacement of the destination included, many thousand times a second
// without a disk. The converter shares no code with the data file layer, so
// this is its own, beside memory_file_services.h. Sharing rules are not
// modelled: each fuzz run is one thread with one opener per file. No links,
// devices or directories: every name is a file or nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "heightconv/system/file_services.h"

namespace heightconv::system::testing {

class MemoryFileServices final : public FileServices {
  public:
    void Put(const std::string& path, const std::uint8_t* bytes, std::size_t size);
    // The content of `path`, or null when there is no such file.
    const std::string* Get(const std::string& path) const;
    void Clear();
    // Whether everything opened has been closed or released.
    bool NothingOpen() const { return open_.empty(); }

    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override;
    bool Close(Handle file) override;
    bool Size(Handle file, std::uint32_t* size) override;
    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override;
    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override;
    // Temporaries are unnamed files of their own name space ("\x01" and a
    // number), which no caller spells.
    bool CreateTemporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary) override;
    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override;
    // Memory has no power to lose.
    bool FlushEntry(const char* path) override;
    bool DiscardTemporary(TemporaryFile* temporary) override;
    bool Inspect(const char* path, PathKind* kind) override;
    bool Examine(const char* path, PathKind* kind) override;
    // No devices or FIFOs: fails with AccessDenied.
    bool OpenStream(const char* path, Handle* out) override;
    // No links: a path names itself.
    bool ResolvePath(const char* path, std::string* resolved) override;
    bool AbsolutePath(const char* path, std::string* absolute) override;
    bool IdentifyHandle(Handle file, FileIdentity* identity) override;
    bool Identify(const char* path, FileIdentity* identity) override;
    // No standard streams: fails with InvalidFile.
    bool OpenStandardStream(StandardStream stream, Handle* out) override;
    FileError LastError() override { return last_; }

  private:
    struct File {
        std::string bytes;
        std::uint64_t identity = 0;
    };
    struct OpenFile {
        std::string path;
        std::uint32_t pointer = 0;
    };

    bool Fail(FileError error);
    bool Succeed();
    // The file open at `handle`, or null.
    File* Find(Handle handle, OpenFile** open = nullptr);

    std::map<std::string, File> files_;
    std::map<Handle, OpenFile> open_;
    Handle next_ = 1;
    std::uint64_t nextIdentity_ = 1;
    int temporaries_ = 0;
    FileError last_ = FileError::None;
};

}  // namespace heightconv::system::testing
