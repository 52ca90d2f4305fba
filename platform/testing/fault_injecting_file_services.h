// A FileServices wrapper for tests: forwards every call to another
// implementation, counts and records the calls, tracks the handles, mappings
// and views that are live, and makes a chosen call fail or come up short.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_services.h"
#include "platform/testing/kill_walk.h"

namespace platform::testing {

enum class Op {
    Open,
    Close,
    Size,
    Read,
    Write,
    Seek,
    WriteTime,
    CreateMapping,
    CloseMapping,
    MapView,
    UnmapView,
    Move,
    MakeDirectory,
    Remove,
    RemoveLink,
    RemoveHeld,
    CreateTemporary,
    Replace,
    DiscardTemporary,
    Inspect,
    ListDirectory,
    ResolvePath,
    OpenFileAt,
    InspectAt,
    MakeDirectoryAt,
    CreateTemporaryAt,
    ReplaceAt,
    OpenDirectory,
    OpenAt,
    ListDirectoryAt,
    ResolveHandle,
    Flush,
    FlushEntry,
    OpenStandardStream,  // the last: kOpCount counts up to it
};
inline constexpr int kOpCount = static_cast<int>(Op::OpenStandardStream) + 1;

const char* OpName(Op op);

enum class FaultKind {
    Fail,   // the call does nothing and fails with the chosen error
    Short,  // Read and Write move half the count; a Write then fails with the
            // chosen error, a Read reports success
};

struct RecordedCall {
    Op op;
    std::string path;         // for Open, Move (source), CreateTemporary and Replace (target),
                              // MakeDirectory, Remove, RemoveLink, RemoveHeld, Inspect,
                              // ListDirectory, OpenDirectory, FlushEntry, OpenAt and the
                              // other *At calls (the entry's name)
    std::uint32_t count = 0;  // for Read, Write, Seek (the offset)
    bool ok = false;
};

class FaultInjectingFileServices final : public FileServices {
  public:
    explicit FaultInjectingFileServices(FileServices& inner = NativeFileServices());

    // From the `nth` call of `op` on (1-based, counted from now): once, or on
    // every later call as well when `persistent`.
    void Inject(Op op, int nth, FaultKind kind = FaultKind::Fail, FileError error = FileError::Io,
                bool persistent = false);
    void ClearFaults();

    // Runs `step` once, right after the next call of any of `ops` has
    // returned: what another program does in that instant.
    void IntrudeAfter(std::vector<Op> ops, std::function<void()> step);

    // Ends the process at once with kDiedAtStepStatus, as a kill would, when
    // the `nth` call of any operation begins (1-based, counted from the start).
    void DieAtCall(int nth) { dieAtCall_ = nth; }

    int Calls(Op op) const { return calls_[Index(op)]; }
    int TotalCalls() const { return totalCalls_; }
    int FaultsInjected() const { return injected_; }
    const std::vector<RecordedCall>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }

    // What has been opened and not yet released through these services.
    int LiveHandles() const { return liveHandles_; }
    int LiveMappings() const { return liveMappings_; }
    int LiveViews() const { return liveViews_; }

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
    bool OpenStandardStream(StandardStream stream, Handle* out, EntryStatus* status) override;
    FileError LastError() override;

  private:
    struct Fault {
        bool armed = false;
        int countdown = 0;
        FaultKind kind = FaultKind::Fail;
        FileError error = FileError::Io;
        bool persistent = false;
    };

    static std::size_t Index(Op op) { return static_cast<std::size_t>(op); }
    // Counts the call and tells whether a fault fires on it.
    const Fault* Begin(Op op);
    bool Injected(FileError error);
    bool Record(Op op, const char* path, std::uint32_t count, bool ok);

    FileServices& inner_;
    std::array<int, kOpCount> calls_{};
    std::array<Fault, kOpCount> faults_{};
    std::vector<RecordedCall> log_;
    int injected_ = 0;
    int totalCalls_ = 0;
    int dieAtCall_ = 0;
    int liveHandles_ = 0;
    int liveMappings_ = 0;
    int liveViews_ = 0;
    std::vector<Op> intrusionOps_;
    std::function<void()> intrusion_;
    bool lastWasInjected_ = false;
    FileError injectedError_ = FileError::None;
};

}  // namespace platform::testing
