// A FileServices wrapper for tests: forwards every call to another
// implementation, counts the calls, tracks the handles that are live, and
// makes a chosen call fail or come up short.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "heightconv/system/file_services.h"
#include "platform/testing/kill_walk.h"

namespace heightconv::system::testing {

enum class Op {
    Open,
    Close,
    Size,
    Read,
    Write,
    Seek,
    CreateTemporary,
    Replace,
    FlushEntry,
    DiscardTemporary,
    Inspect,
    Examine,
    OpenStream,
    ResolvePath,
    AbsolutePath,
    IdentifyHandle,
    Identify,
    OpenStandardStream,  // the last: kOpCount counts up to it
};
inline constexpr int kOpCount = static_cast<int>(Op::OpenStandardStream) + 1;

const char* OpName(Op op);

enum class FaultKind {
    Fail,   // the call does nothing and fails with the chosen error
    Short,  // Read and Write move half the count; a Write then fails with the
            // chosen error, a Read reports success
};

class FaultInjectingFileServices final : public FileServices {
  public:
    explicit FaultInjectingFileServices(FileServices& inner = NativeFileServices());

    // From the `nth` call of `op` on (1-based, counted from now): once, or on
    // every later call as well when `persistent`.
    void Inject(Op op, int nth, FaultKind kind = FaultKind::Fail, FileError error = FileError::Io,
                bool persistent = false);
    void ClearFaults();

    // Ends the process at once with kDiedAtStepStatus, as a kill would, when
    // the `nth` call of any operation begins (1-based, counted from the start).
    void DieAtCall(int nth) { dieAtCall_ = nth; }

    int Calls(Op op) const { return calls_[Index(op)]; }
    int TotalCalls() const { return totalCalls_; }
    int FaultsInjected() const { return injected_; }
    // Handles and temporaries opened and not yet released through these services.
    int LiveHandles() const { return liveHandles_; }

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

    FileServices& inner_;
    std::array<int, kOpCount> calls_{};
    std::array<Fault, kOpCount> faults_{};
    int injected_ = 0;
    int totalCalls_ = 0;
    int dieAtCall_ = 0;
    int liveHandles_ = 0;
    bool lastWasInjected_ = false;
    FileError injectedError_ = FileError::None;
};

}  // namespace heightconv::system::testing
