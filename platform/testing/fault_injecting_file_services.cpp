/*
 * Stands in front of another file service, forwards its calls and makes chosen ones fail. Each
 * operation goes through Begin, which counts the call and hands back a fault that is due; then
 * either the inner service acts or Injected sets the error; then Record logs the outcome and may
 * run a step that changes things behind the caller's back. Counters of live handles, mappings and
 * views rise when one is obtained and fall when it is given up, so a test can see what was left
 * open. Calls that give up a resource do so even when their failure is injected.
 */
#include "platform/testing/fault_injecting_file_services.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace platform::testing {

// The enumerator's value is the index, so the names have to stand in the order of Op. The
// assertion checks their number only; a new Op needs its name at the matching place.
const char* OpName(Op op) {
    static constexpr const char* kNames[] = {"Open",
                                             "Close",
                                             "Size",
                                             "Read",
                                             "Write",
                                             "Seek",
                                             "WriteTime",
                                             "CreateMapping",
                                             "CloseMapping",
                                             "MapView",
                                             "UnmapView",
                                             "Move",
                                             "MakeDirectory",
                                             "Remove",
                                             "RemoveLink",
                                             "RemoveHeld",
                                             "CreateTemporary",
                                             "Replace",
                                             "DiscardTemporary",
                                             "Inspect",
                                             "ListDirectory",
                                             "ResolvePath",
                                             "OpenFileAt",
                                             "InspectAt",
                                             "MakeDirectoryAt",
                                             "CreateTemporaryAt",
                                             "ReplaceAt",
                                             "OpenDirectory",
                                             "OpenAt",
                                             "ListDirectoryAt",
                                             "ResolveHandle",
                                             "Flush",
                                             "FlushEntry",
                                             "OpenStandardStream"};
    static_assert(std::size(kNames) == kOpCount, "one name for every Op");
    return kNames[static_cast<int>(op)];
}

FaultInjectingFileServices::FaultInjectingFileServices(FileServices& inner) : inner_(inner) {}

// Each operation has one slot, so a second call for the same one replaces the first. The count
// starts at this call: with nth 3 the next two calls pass and the third is hit, while 1 hits the
// very next.
void FaultInjectingFileServices::Inject(Op op, int nth, FaultKind kind, FileError error,
                                        bool persistent) {
    Fault& fault = faults_[Index(op)];
    fault.armed = true;
    fault.countdown = nth;
    fault.kind = kind;
    fault.error = error;
    fault.persistent = persistent;
}

// Puts the slots back to their defaults; the call counts, the log and a pending intrusion stay.
void FaultInjectingFileServices::ClearFaults() { faults_ = {}; }

// Holds one step at a time, run after the first logged call whose operation is in `ops`, whether
// that call succeeded or not. Setting another replaces one still waiting.
void FaultInjectingFileServices::IntrudeAfter(std::vector<Op> ops, std::function<void()> step) {
    intrusionOps_ = std::move(ops);
    intrusion_ = std::move(step);
}

// Has to be called once per operation, before the inner service, as it moves the counts on. Null
// means go ahead; otherwise the fault returned tells how to fail.
const FaultInjectingFileServices::Fault* FaultInjectingFileServices::Begin(Op op) {
    // Counts calls of all operations together. The process ends before the chosen call reaches the
    // inner service, and _Exit runs no destructors or exit handlers and need not flush streams,
    // much as when a program is killed.
    if (++totalCalls_ == dieAtCall_) std::_Exit(kDiedAtStepStatus);
    ++calls_[Index(op)];
    // Reset for each call, so that after a forwarded one LastError asks the inner service again.
    lastWasInjected_ = false;
    Fault& fault = faults_[Index(op)];
    if (!fault.armed) return nullptr;
    // With a countdown of 3, two calls lower it to 1 and pass; the third finds 1 and is hit. It is
    // not lowered further, so a persistent fault hits the calls after that as well.
    if (fault.countdown > 1) {
        --fault.countdown;
        return nullptr;
    }
    // Only the flag is cleared: the caller still reads the kind and the error through the pointer
    // returned.
    if (!fault.persistent) fault.armed = false;
    ++injected_;
    return &fault;
}

// Returns false so that it can stand as the result handed to Record. As an argument it is
// evaluated first, so the error is already set when Record runs an intrusion.
bool FaultInjectingFileServices::Injected(FileError error) {
    lastWasInjected_ = true;
    injectedError_ = error;
    return false;
}

// Passes `ok` through, which lets each operation log and return in one statement. A null path is
// logged as an empty one. `count` is the size asked for in reads and writes, the offset in a seek
// and the length in an unmapping.
bool FaultInjectingFileServices::Record(Op op, const char* path, std::uint32_t count, bool ok) {
    log_.push_back({op, path ? path : "", count, ok});
    if (intrusion_ &&
        std::find(intrusionOps_.begin(), intrusionOps_.end(), op) != intrusionOps_.end()) {
        // The step's own calls go to the native services, not through here.
        std::function<void()> step = std::move(intrusion_);
        // A moved-from std::function may still hold something, so it is emptied explicitly. Doing
        // that before the step runs means it cannot be started a second time.
        intrusion_ = nullptr;
        step();
    }
    return ok;
}

// Not an operation of its own: it is neither counted nor logged, so asking for the error does not
// shift the countdowns.
FileError FaultInjectingFileServices::LastError() {
    return lastWasInjected_ ? injectedError_ : inner_.LastError();
}

bool FaultInjectingFileServices::Open(const char* path, Access access, Share share,
                                      Disposition disposition, Handle* out) {
    // An injected failure does not reach the inner service, so no file is created and `out` is
    // left as it was.
    if (const Fault* f = Begin(Op::Open)) return Record(Op::Open, path, 0, Injected(f->error));
    bool ok = inner_.Open(path, access, share, disposition, out);
    if (ok) ++liveHandles_;
    return Record(Op::Open, path, 0, ok);
}

bool FaultInjectingFileServices::Close(Handle file) {
    // A failed close still releases the handle, as on both platforms.
    --liveHandles_;
    if (const Fault* f = Begin(Op::Close)) {
        // The real handle is closed behind the reported failure; otherwise each injected fault
        // would leak one in the test process.
        inner_.Close(file);
        return Record(Op::Close, nullptr, 0, Injected(f->error));
    }
    return Record(Op::Close, nullptr, 0, inner_.Close(file));
}

bool FaultInjectingFileServices::Size(Handle file, std::uint32_t* size) {
    if (const Fault* f = Begin(Op::Size)) return Record(Op::Size, nullptr, 0, Injected(f->error));
    return Record(Op::Size, nullptr, 0, inner_.Size(file, size));
}

// Fail reads nothing and reports an error. The other kind passes on half the request and returns
// the inner result, so the caller can meet a success with fewer bytes than it asked for.
bool FaultInjectingFileServices::Read(Handle file, void* buffer, std::uint32_t count,
                                      std::uint32_t* done) {
    const Fault* f = Begin(Op::Read);
    if (f && f->kind == FaultKind::Fail) {
        *done = 0;
        return Record(Op::Read, nullptr, count, Injected(f->error));
    }
    if (f) {
        // A request for 4096 bytes becomes one for 2048, and one for a single byte becomes zero.
        // The log keeps the full count, and LastError still belongs to the inner service.
        bool ok = inner_.Read(file, buffer, count / 2, done);
        return Record(Op::Read, nullptr, count, ok);
    }
    return Record(Op::Read, nullptr, count, inner_.Read(file, buffer, count, done));
}

// Differs from Read in its short form: half the bytes are written, and then the call fails.
bool FaultInjectingFileServices::Write(Handle file, const void* buffer, std::uint32_t count,
                                       std::uint32_t* done) {
    const Fault* f = Begin(Op::Write);
    if (f && f->kind == FaultKind::Fail) {
        *done = 0;
        return Record(Op::Write, nullptr, count, Injected(f->error));
    }
    if (f) {
        // Of 10 bytes 5 are passed on, and `done` tells how many arrived. The inner result is
        // dropped because the call reports the injected error either way.
        inner_.Write(file, buffer, count / 2, done);
        return Record(Op::Write, nullptr, count, Injected(f->error));
    }
    return Record(Op::Write, nullptr, count, inner_.Write(file, buffer, count, done));
}

// An injected failure moves nothing: the file position and `now` stay as they were.
bool FaultInjectingFileServices::Seek(Handle file, std::uint32_t offset, std::uint32_t* now) {
    if (const Fault* f = Begin(Op::Seek)) {
        return Record(Op::Seek, nullptr, offset, Injected(f->error));
    }
    return Record(Op::Seek, nullptr, offset, inner_.Seek(file, offset, now));
}

bool FaultInjectingFileServices::WriteTime(Handle file, std::uint64_t* fileTime) {
    if (const Fault* f = Begin(Op::WriteTime)) {
        return Record(Op::WriteTime, nullptr, 0, Injected(f->error));
    }
    return Record(Op::WriteTime, nullptr, 0, inner_.WriteTime(file, fileTime));
}

bool FaultInjectingFileServices::CreateMapping(Handle file, Handle* mapping) {
    if (const Fault* f = Begin(Op::CreateMapping)) {
        return Record(Op::CreateMapping, nullptr, 0, Injected(f->error));
    }
    bool ok = inner_.CreateMapping(file, mapping);
    // Mappings have a counter apart from handles, so a mapping left open cannot be hidden by a
    // handle closed once too often.
    if (ok) ++liveMappings_;
    return Record(Op::CreateMapping, nullptr, 0, ok);
}

bool FaultInjectingFileServices::CloseMapping(Handle mapping) {
    --liveMappings_;
    if (const Fault* f = Begin(Op::CloseMapping)) {
        // Closed for real even though a failure is reported, to match the counter lowered above.
        inner_.CloseMapping(mapping);
        return Record(Op::CloseMapping, nullptr, 0, Injected(f->error));
    }
    return Record(Op::CloseMapping, nullptr, 0, inner_.CloseMapping(mapping));
}

bool FaultInjectingFileServices::MapView(Handle mapping, const std::uint8_t** view) {
    if (const Fault* f = Begin(Op::MapView)) {
        return Record(Op::MapView, nullptr, 0, Injected(f->error));
    }
    bool ok = inner_.MapView(mapping, view);
    // A view is counted apart from the mapping it came from, as each is released by its own call.
    if (ok) ++liveViews_;
    return Record(Op::MapView, nullptr, 0, ok);
}

bool FaultInjectingFileServices::UnmapView(const std::uint8_t* view, std::uint32_t length) {
    --liveViews_;
    if (const Fault* f = Begin(Op::UnmapView)) {
        // The view is really unmapped, so the caller must not touch it after a reported failure
        // either.
        inner_.UnmapView(view, length);
        return Record(Op::UnmapView, nullptr, length, Injected(f->error));
    }
    return Record(Op::UnmapView, nullptr, length, inner_.UnmapView(view, length));
}

// The log has room for one path and keeps the source; the target cannot be read from it.
bool FaultInjectingFileServices::Move(const char* from, const char* to) {
    if (const Fault* f = Begin(Op::Move)) return Record(Op::Move, from, 0, Injected(f->error));
    return Record(Op::Move, from, 0, inner_.Move(from, to));
}

bool FaultInjectingFileServices::MakeDirectory(const char* path) {
    if (const Fault* f = Begin(Op::MakeDirectory)) {
        return Record(Op::MakeDirectory, path, 0, Injected(f->error));
    }
    return Record(Op::MakeDirectory, path, 0, inner_.MakeDirectory(path));
}

bool FaultInjectingFileServices::Remove(const char* path) {
    if (const Fault* f = Begin(Op::Remove)) return Record(Op::Remove, path, 0, Injected(f->error));
    return Record(Op::Remove, path, 0, inner_.Remove(path));
}

bool FaultInjectingFileServices::RemoveLink(const char* path) {
    if (const Fault* f = Begin(Op::RemoveLink)) {
        return Record(Op::RemoveLink, path, 0, Injected(f->error));
    }
    return Record(Op::RemoveLink, path, 0, inner_.RemoveLink(path));
}

bool FaultInjectingFileServices::RemoveHeld(const char* path, Handle hold) {
    // The hold ends with the call, failed or not.
    --liveHandles_;
    if (const Fault* f = Begin(Op::RemoveHeld)) {
        // Ends the hold without the removal: after an injected failure the file is still at its
        // path.
        inner_.Close(hold);
        return Record(Op::RemoveHeld, path, 0, Injected(f->error));
    }
    return Record(Op::RemoveHeld, path, 0, inner_.RemoveHeld(path, hold));
}

bool FaultInjectingFileServices::CreateTemporary(const char* target, ReplaceTarget kind,
                                                 TemporaryFile* temporary) {
    if (const Fault* f = Begin(Op::CreateTemporary)) {
        return Record(Op::CreateTemporary, target, 0, Injected(f->error));
    }
    bool ok = inner_.CreateTemporary(target, kind, temporary);
    // Counts the temporary's own handle, which DiscardTemporary or Replace takes off again.
    if (ok) ++liveHandles_;
    return Record(Op::CreateTemporary, target, 0, ok);
}

bool FaultInjectingFileServices::Replace(TemporaryFile* temporary, const char* target,
                                         ReplaceTarget kind, Handle hold) {
    // The temporary and the hold end with the call, failed or not.
    --liveHandles_;
    // With a held target two handles end here, the temporary's and the hold, so a count of 2 falls
    // to 0.
    if (IsHeld(kind)) --liveHandles_;
    if (const Fault* f = Begin(Op::Replace)) {
        // Done for real, so an injected failure leaves no temporary behind.
        inner_.DiscardTemporary(temporary);
        // As a failed Replace does: the file Begin created goes while held.
        if (kind == ReplaceTarget::CreatedFile) {
            // Gives up the hold along with the file, which is why this branch has no Close.
            inner_.RemoveHeld(target, hold);
        } else if (IsHeld(kind)) {
            // A target that was there before stays in place; only the hold on it ends.
            inner_.Close(hold);
        }
        return Record(Op::Replace, target, 0, Injected(f->error));
    }
    return Record(Op::Replace, target, 0, inner_.Replace(temporary, target, kind, hold));
}

bool FaultInjectingFileServices::DiscardTemporary(TemporaryFile* temporary) {
    --liveHandles_;
    if (const Fault* f = Begin(Op::DiscardTemporary)) {
        // Really discarded, then reported as failed, so the temporary is gone whichever result the
        // caller gets.
        inner_.DiscardTemporary(temporary);
        return Record(Op::DiscardTemporary, nullptr, 0, Injected(f->error));
    }
    return Record(Op::DiscardTemporary, nullptr, 0, inner_.DiscardTemporary(temporary));
}

bool FaultInjectingFileServices::Inspect(const char* path, PathKind* kind) {
    if (const Fault* f = Begin(Op::Inspect))
        return Record(Op::Inspect, path, 0, Injected(f->error));
    return Record(Op::Inspect, path, 0, inner_.Inspect(path, kind));
}

bool FaultInjectingFileServices::ListDirectory(const char* path,
                                               std::vector<DirectoryEntry>* entries) {
    if (const Fault* f = Begin(Op::ListDirectory)) {
        // Keeps a caller that reuses the vector from taking the entries of an earlier listing for
        // this one's.
        entries->clear();
        return Record(Op::ListDirectory, path, 0, Injected(f->error));
    }
    return Record(Op::ListDirectory, path, 0, inner_.ListDirectory(path, entries));
}

bool FaultInjectingFileServices::ResolvePath(const char* path, std::string* resolved) {
    if (const Fault* f = Begin(Op::ResolvePath)) {
        return Record(Op::ResolvePath, path, 0, Injected(f->error));
    }
    return Record(Op::ResolvePath, path, 0, inner_.ResolvePath(path, resolved));
}

bool FaultInjectingFileServices::OpenDirectory(const char* path, Handle* out, EntryStatus* status) {
    if (const Fault* f = Begin(Op::OpenDirectory)) {
        return Record(Op::OpenDirectory, path, 0, Injected(f->error));
    }
    bool ok = inner_.OpenDirectory(path, out, status);
    // Directory handles share the counter of file handles, since Close lowers the same one for
    // both.
    if (ok) ++liveHandles_;
    return Record(Op::OpenDirectory, path, 0, ok);
}

// Logged under the bare entry name, so entries of the same name in two directories look alike in
// the log.
bool FaultInjectingFileServices::OpenFileAt(Handle directory, const char* name, Access access,
                                            Share share, Disposition disposition, Handle* out) {
    if (const Fault* f = Begin(Op::OpenFileAt)) {
        return Record(Op::OpenFileAt, name, 0, Injected(f->error));
    }
    bool ok = inner_.OpenFileAt(directory, name, access, share, disposition, out);
    if (ok) ++liveHandles_;
    return Record(Op::OpenFileAt, name, 0, ok);
}

bool FaultInjectingFileServices::InspectAt(Handle directory, const char* name, PathKind* kind) {
    if (const Fault* f = Begin(Op::InspectAt)) {
        return Record(Op::InspectAt, name, 0, Injected(f->error));
    }
    return Record(Op::InspectAt, name, 0, inner_.InspectAt(directory, name, kind));
}

bool FaultInjectingFileServices::MakeDirectoryAt(Handle directory, const char* name) {
    if (const Fault* f = Begin(Op::MakeDirectoryAt)) {
        return Record(Op::MakeDirectoryAt, name, 0, Injected(f->error));
    }
    return Record(Op::MakeDirectoryAt, name, 0, inner_.MakeDirectoryAt(directory, name));
}

// There is no target name yet, so the log entry has an empty path; ReplaceAt gives the name later.
bool FaultInjectingFileServices::CreateTemporaryAt(Handle directory, TemporaryFile* temporary) {
    if (const Fault* f = Begin(Op::CreateTemporaryAt)) {
        return Record(Op::CreateTemporaryAt, nullptr, 0, Injected(f->error));
    }
    bool ok = inner_.CreateTemporaryAt(directory, temporary);
    if (ok) ++liveHandles_;
    return Record(Op::CreateTemporaryAt, nullptr, 0, ok);
}

bool FaultInjectingFileServices::ReplaceAt(TemporaryFile* temporary, Handle directory,
                                           const char* name, ReplaceTarget kind, Handle hold) {
    // The temporary and the hold end with the call, failed or not.
    --liveHandles_;
    // HeldFile is the one kind counted as ending a hold here, unlike Replace, which asks IsHeld.
    if (kind == ReplaceTarget::HeldFile) --liveHandles_;
    if (const Fault* f = Begin(Op::ReplaceAt)) {
        inner_.DiscardTemporary(temporary);
        // The injected failure drops the temporary and the hold and leaves the entry as it was.
        if (kind == ReplaceTarget::HeldFile) inner_.Close(hold);
        return Record(Op::ReplaceAt, name, 0, Injected(f->error));
    }
    return Record(Op::ReplaceAt, name, 0, inner_.ReplaceAt(temporary, directory, name, kind, hold));
}

bool FaultInjectingFileServices::OpenAt(Handle directory, const char* name, bool followLink,
                                        Handle* out, EntryStatus* status) {
    // The status is reset on an injected failure, so that nothing from an earlier call is read as
    // the outcome of this one.
    if (const Fault* f = Begin(Op::OpenAt)) {
        *status = EntryStatus{};
        return Record(Op::OpenAt, name, 0, Injected(f->error));
    }
    bool ok = inner_.OpenAt(directory, name, followLink, out, status);
    // Success alone does not mean a handle: the call may only describe the entry, and counting
    // that would show a leak that is not there.
    if (ok && status->opened) ++liveHandles_;
    return Record(Op::OpenAt, name, 0, ok);
}

bool FaultInjectingFileServices::ListDirectoryAt(Handle directory,
                                                 std::vector<DirectoryEntry>* entries) {
    if (const Fault* f = Begin(Op::ListDirectoryAt)) {
        // Emptied for the same reason as in ListDirectory.
        entries->clear();
        return Record(Op::ListDirectoryAt, nullptr, 0, Injected(f->error));
    }
    return Record(Op::ListDirectoryAt, nullptr, 0, inner_.ListDirectoryAt(directory, entries));
}

bool FaultInjectingFileServices::ResolveHandle(Handle handle, std::string* resolved) {
    if (const Fault* f = Begin(Op::ResolveHandle)) {
        return Record(Op::ResolveHandle, nullptr, 0, Injected(f->error));
    }
    return Record(Op::ResolveHandle, nullptr, 0, inner_.ResolveHandle(handle, resolved));
}

// An injected failure skips the inner flush altogether, so nothing has been forced to disk by this
// call.
bool FaultInjectingFileServices::Flush(Handle file) {
    if (const Fault* f = Begin(Op::Flush)) return Record(Op::Flush, nullptr, 0, Injected(f->error));
    return Record(Op::Flush, nullptr, 0, inner_.Flush(file));
}

bool FaultInjectingFileServices::FlushEntry(const char* path) {
    if (const Fault* f = Begin(Op::FlushEntry)) {
        return Record(Op::FlushEntry, path, 0, Injected(f->error));
    }
    return Record(Op::FlushEntry, path, 0, inner_.FlushEntry(path));
}

bool FaultInjectingFileServices::OpenStandardStream(StandardStream stream, Handle* out,
                                                    EntryStatus* status) {
    if (const Fault* f = Begin(Op::OpenStandardStream)) {
        *status = EntryStatus{};
        return Record(Op::OpenStandardStream, nullptr, 0, Injected(f->error));
    }
    bool ok = inner_.OpenStandardStream(stream, out, status);
    // The stream's handle counts like one from Open, so it has to go through Close for the count
    // to come out even.
    if (ok) ++liveHandles_;
    return Record(Op::OpenStandardStream, nullptr, 0, ok);
}

}  // namespace platform::testing
