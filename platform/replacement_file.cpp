#include "platform/replacement_file.h"

#include "platform/signal_cleanup.h"

namespace platform {

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Begin(const char* target, TargetPolicy policy) {
    Discard();
    state_ = State::Idle;
    target_ = target;
    policy_ = policy;
    createdTarget_ = false;
    error_ = FileError::None;
    FileServices& files = Files();
    PathKind found = PathKind::Missing;
    if (!files.Inspect(target, &found)) return Fail(files.LastError());
    if (found == PathKind::Link && policy == TargetPolicy::CreateAtBegin) {
        // The output's old name goes first, whatever the link leads to.
        if (!files.Remove(target)) return Fail(files.LastError());
        found = PathKind::Missing;
    }
    switch (found) {
        case PathKind::Directory:
        case PathKind::Other:
            return Fail(FileError::AccessDenied);
        case PathKind::Link:
            kind_ = ReplaceTarget::Link;
            break;
        case PathKind::File:
            if (!hold_.Open(target, Access::ReadWrite, Share::Exclusive,
                            Disposition::OpenExisting)) {
                return Fail(files.LastError());
            }
            kind_ = ReplaceTarget::HeldFile;
            break;
        case PathKind::Missing:
            kind_ = ReplaceTarget::Missing;
            if (policy == TargetPolicy::CreateAtKeep) break;
            {
                DeferredSignals deferred;
                if (!hold_.Open(target, Access::ReadWrite, Share::Exclusive,
                                Disposition::CreateNew)) {
                    return Fail(files.LastError());
                }
                createdTarget_ = true;
                targetSlot_ = RegisterForSignalCleanup(target, hold_.Get());
            }
            kind_ = ReplaceTarget::HeldFile;
            break;
    }
    DeferredSignals deferred;
    if (!files.CreateTemporary(target, &temporary_)) {
        FileError error = files.LastError();
        Undo();
        return Fail(error);
    }
    if (!temporary_.name.empty()) {
        temporarySlot_ = RegisterForSignalCleanup(temporary_.name.c_str(), temporary_.file);
    }
    state_ = State::Begun;
    return true;
}

bool ReplacementFile::Keep() {
    if (state_ != State::Begun) return Fail(FileError::InvalidFile);
    // An interrupt finds the table as before the step or as after it.
    DeferredSignals deferred;
    Handle hold = hold_.Held() ? hold_.Release() : 0;
    FileServices& files = Files();
    bool kept = files.Replace(&temporary_, target_.c_str(), kind_, hold);
    FileError error = files.LastError();
    UnregisterFromSignalCleanup(temporarySlot_);
    temporarySlot_ = -1;
    if (kept) {
        UnregisterFromSignalCleanup(targetSlot_);
        targetSlot_ = -1;
        createdTarget_ = false;
        state_ = State::Kept;
        return true;
    }
    // The temporary and the hold are gone with the call; what Begin created
    // goes too.
    Undo();
    state_ = State::Discarded;
    return Fail(error);
}

void ReplacementFile::Discard() {
    if (state_ != State::Begun) return;
    DeferredSignals deferred;
    Files().DiscardTemporary(&temporary_);
    UnregisterFromSignalCleanup(temporarySlot_);
    temporarySlot_ = -1;
    Undo();
    state_ = State::Discarded;
}

void ReplacementFile::Undo() {
    hold_.Close();
    // The target was empty and new; an opener that got in since keeps it.
    if (createdTarget_) Files().Remove(target_.c_str());
    createdTarget_ = false;
    UnregisterFromSignalCleanup(targetSlot_);
    targetSlot_ = -1;
}

bool ReplacementFile::Fail(FileError error) {
    error_ = error;
    return false;
}

}  // namespace platform
