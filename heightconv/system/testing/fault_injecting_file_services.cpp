/*
 * Stands between a program and a real FileServices and makes chosen calls go wrong. File
 * operations pass through Begin, which counts the call, may end the process, and hands back the
 * fault due now or null. With null the call goes on to inner_ with its arguments unchanged; with a
 * fault the method reports failure through Injected, except for a short Read, which still returns
 * what inner_ says. LastError answers with the injected error until the next Begin clears the
 * flag. Methods that open or release something also keep liveHandles_ in step.
 */
#include "heightconv/system/testing/fault_injecting_file_services.h"

#include <cstdlib>
#include <iterator>

namespace heightconv::system::testing {

// The value of op is the index, so the names must stand in the order of the enum. The assert
// compares only the number of names, not their order.
const char* OpName(Op op) {
    static constexpr const char* kNames[] = {"Open",
                                             "Close",
                                             "Size",
                                             "Read",
                                             "Write",
                                             "Seek",
                                             "CreateTemporary",
                                             "Replace",
                                             "FlushEntry",
                                             "DiscardTemporary",
                                             "Inspect",
                                             "Examine",
                                             "OpenStream",
                                             "ResolvePath",
                                             "AbsolutePath",
                                             "IdentifyHandle",
                                             "Identify",
                                             "OpenStandardStream"};
    static_assert(std::size(kNames) == kOpCount, "one name for every Op");
    return kNames[static_cast<int>(op)];
}

// Only a reference is kept, so inner must outlive this object.
FaultInjectingFileServices::FaultInjectingFileServices(FileServices& inner) : inner_(inner) {}

// Each operation has one slot: arming it again replaces its earlier fault, while faults on other
// operations stay. With nth 2 the next call passes and lowers the countdown to 1, and the one
// after it fires.
void FaultInjectingFileServices::Inject(Op op, int nth, FaultKind kind, FileError error,
                                        bool persistent) {
    Fault& fault = faults_[Index(op)];
    fault.armed = true;
    fault.countdown = nth;
    fault.kind = kind;
    fault.error = error;
    fault.persistent = persistent;
}

// Disarms the faults only; the counts, the live handles and a step set by DieAtCall stay.
void FaultInjectingFileServices::ClearFaults() { faults_ = {}; }

const FaultInjectingFileServices::Fault* FaultInjectingFileServices::Begin(Op op) {
    // The count is at least 1 here, so the default dieAtCall_ of 0 does not match. _Exit runs no
    // destructors or exit handlers, and the operation has not yet reached inner_, so only the
    // calls before this one have had their effect.
    if (++totalCalls_ == dieAtCall_) std::_Exit(platform::testing::kDiedAtStepStatus);
    ++calls_[Index(op)];
    // Cleared on calls without a fault too; otherwise a later real failure would be reported with
    // the old injected error.
    lastWasInjected_ = false;
    Fault& fault = faults_[Index(op)];
    if (!fault.armed) return nullptr;
    // A countdown of 1 is due now and is not lowered further, so a persistent fault, which stays
    // armed, fires on every later call as well.
    if (fault.countdown > 1) {
        --fault.countdown;
        return nullptr;
    }
    // Disarming leaves kind and error in the slot, so the caller can still read them through the
    // returned pointer.
    if (!fault.persistent) fault.armed = false;
    ++injected_;
    return &fault;
}

// Gives false so that a method can record the error and fail in one statement. It must run after
// Begin, which resets the flag.
bool FaultInjectingFileServices::Injected(FileError error) {
    lastWasInjected_ = true;
    injectedError_ = error;
    return false;
}

// Does not go through Begin: asking is not counted as a call, and asking twice gives the same
// answer.
FileError FaultInjectingFileServices::LastError() {
    return lastWasInjected_ ? injectedError_ : inner_.LastError();
}

// On a fault nothing is opened or created and *out keeps its value. The kind is not looked at
// here, so Short acts as Fail, as it does everywhere but in Read and Write.
bool FaultInjectingFileServices::Open(const char* path, Access access, Share share,
                                      Disposition disposition, Handle* out) {
    if (const Fault* f = Begin(Op::Open)) return Injected(f->error);
    bool ok = inner_.Open(path, access, share, disposition, out);
    if (ok) ++liveHandles_;
    return ok;
}

bool FaultInjectingFileServices::Close(Handle file) {
    // A failed close still releases the handle, as on both platforms.
    --liveHandles_;
    if (const Fault* f = Begin(Op::Close)) {
        inner_.Close(file);
        return Injected(f->error);
    }
    return inner_.Close(file);
}

bool FaultInjectingFileServices::Size(Handle file, std::uint32_t* size) {
    if (const Fault* f = Begin(Op::Size)) return Injected(f->error);
    return inner_.Size(file, size);
}

bool FaultInjectingFileServices::Read(Handle file, void* buffer, std::uint32_t count,
                                      std::uint32_t* done) {
    const Fault* f = Begin(Op::Read);
    if (f && f->kind == FaultKind::Fail) {
        *done = 0;
        return Injected(f->error);
    }
    // The half is rounded down: 8 becomes 4, and 1 becomes 0, a read of nothing. The fault's error
    // goes unused.
    if (f) return inner_.Read(file, buffer, count / 2, done);
    return inner_.Read(file, buffer, count, done);
}

bool FaultInjectingFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done) {
    const Fault* f = Begin(Op::Write);
    if (f && f->kind == FaultKind::Fail) {
        *done = 0;
        return Injected(f->error);
    }
    if (f) {
        // The result is dropped because the call fails either way, but *done still comes from
        // inner_: a count of 6 asks it for 3.
        inner_.Write(file, buffer, count / 2, done);
        return Injected(f->error);
    }
    return inner_.Write(file, buffer, count, done);
}

bool FaultInjectingFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    if (const Fault* f = Begin(Op::Seek)) return Injected(f->error);
    return inner_.Seek(file, offset, now);
}

bool FaultInjectingFileServices::CreateTemporary(const char* target, ReplaceTarget kind,
                                                 TemporaryFile* temporary) {
    if (const Fault* f = Begin(Op::CreateTemporary)) return Injected(f->error);
    bool ok = inner_.CreateTemporary(target, kind, temporary);
    if (ok) ++liveHandles_;
    return ok;
}

bool FaultInjectingFileServices::Replace(TemporaryFile* temporary, const char* target,
                                         ReplaceTarget kind, Handle hold) {
    // The temporary and the hold are consumed whatever the outcome.
    --liveHandles_;
    // A held target releases two handles, the temporary and the hold; other kinds release the
    // temporary alone.
    if (kind == ReplaceTarget::HeldFile) --liveHandles_;
    if (const Fault* f = Begin(Op::Replace)) {
        // The clean-up calls inner_ directly, so it adds nothing to the counts of Close and
        // DiscardTemporary, sets off no fault armed on them, and does not lower the tally twice.
        if (kind == ReplaceTarget::HeldFile) inner_.Close(hold);
        inner_.DiscardTemporary(temporary);
        return Injected(f->error);
    }
    return inner_.Replace(temporary, target, kind, hold);
}

bool FaultInjectingFileServices::FlushEntry(const char* path) {
    if (const Fault* f = Begin(Op::FlushEntry)) return Injected(f->error);
    return inner_.FlushEntry(path);
}

bool FaultInjectingFileServices::DiscardTemporary(TemporaryFile* temporary) {
    --liveHandles_;
    if (const Fault* f = Begin(Op::DiscardTemporary)) {
        // Fails, but the temporary still goes: a discard cannot be retried.
        inner_.DiscardTemporary(temporary);
        return Injected(f->error);
    }
    return inner_.DiscardTemporary(temporary);
}

// An injected failure leaves *kind as the caller set it, so the result must be checked before it
// is read.
bool FaultInjectingFileServices::Inspect(const char* path, PathKind* kind) {
    if (const Fault* f = Begin(Op::Inspect)) return Injected(f->error);
    return inner_.Inspect(path, kind);
}

bool FaultInjectingFileServices::Examine(const char* path, PathKind* kind) {
    if (const Fault* f = Begin(Op::Examine)) return Injected(f->error);
    return inner_.Examine(path, kind);
}

bool FaultInjectingFileServices::OpenStream(const char* path, Handle* out) {
    if (const Fault* f = Begin(Op::OpenStream)) return Injected(f->error);
    bool ok = inner_.OpenStream(path, out);
    if (ok) ++liveHandles_;
    return ok;
}

// A standard stream joins the tally like any other handle, and needs a Close to bring it back
// down.
bool FaultInjectingFileServices::OpenStandardStream(StandardStream stream, Handle* out) {
    if (const Fault* f = Begin(Op::OpenStandardStream)) return Injected(f->error);
    bool ok = inner_.OpenStandardStream(stream, out);
    if (ok) ++liveHandles_;
    return ok;
}

bool FaultInjectingFileServices::ResolvePath(const char* path, std::string* resolved) {
    if (const Fault* f = Begin(Op::ResolvePath)) return Injected(f->error);
    return inner_.ResolvePath(path, resolved);
}

bool FaultInjectingFileServices::AbsolutePath(const char* path, std::string* absolute) {
    if (const Fault* f = Begin(Op::AbsolutePath)) return Injected(f->error);
    return inner_.AbsolutePath(path, absolute);
}

bool FaultInjectingFileServices::IdentifyHandle(Handle file, FileIdentity* identity) {
    if (const Fault* f = Begin(Op::IdentifyHandle)) return Injected(f->error);
    return inner_.IdentifyHandle(file, identity);
}

bool FaultInjectingFileServices::Identify(const char* path, FileIdentity* identity) {
    if (const Fault* f = Begin(Op::Identify)) return Injected(f->error);
    return inner_.Identify(path, identity);
}

}  // namespace heightconv::system::testing
