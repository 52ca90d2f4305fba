#include "heightconv/system/replacement_file.h"

#include "heightconv/system/signal_cleanup.h"

namespace heightconv::system {

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Begin(const char* target) {
    Discard();
    state_ = State::Idle;
    target_ = target;
    error_ = FileError::None;
    FileServices& files = Files();
    PathKind found = PathKind::Missing;
    if (!files.Inspect(target, &found)) return Fail(files.LastError());
    switch (found) {
        case PathKind::Directory:
        case PathKind::Other:
            return Fail(FileError::AccessDenied);
        case PathKind::Link:
            kind_ = ReplaceTarget::Link;
            break;
        case PathKind::File:
            // Exclusive: a second run on the same target, or any program
            // that has it open, makes this one fail before anything is made.
            if (!hold_.Open(target, Access::ReadWrite, Share::Exclusive,
                            Disposition::OpenExisting)) {
                return Fail(files.LastError());
            }
            kind_ = ReplaceTarget::HeldFile;
            break;
        case PathKind::Missing:
            kind_ = ReplaceTarget::Missing;
            break;
    }
    DeferredSignals deferred;
    if (!files.CreateTemporary(target, kind_, &temporary_)) {
        FileError error = files.LastError();
        hold_.Close();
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
    if (!kept) {
        // The temporary and the hold are gone with the call.
        state_ = State::Discarded;
        return Fail(error);
    }
    state_ = State::Kept;
    // The new name on the disk: only then is the replacement a success.
    if (!files.FlushEntry(target_.c_str())) return Fail(files.LastError());
    return true;
}

void ReplacementFile::Discard() {
    if (state_ != State::Begun) return;
    DeferredSignals deferred;
    Files().DiscardTemporary(&temporary_);
    UnregisterFromSignalCleanup(temporarySlot_);
    temporarySlot_ = -1;
    hold_.Close();
    state_ = State::Discarded;
}

bool ReplacementFile::Fail(FileError error) {
    error_ = error;
    return false;
}

}  // namespace heightconv::system
