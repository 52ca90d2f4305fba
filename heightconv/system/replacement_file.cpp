#include "heightconv/system/replacement_file.h"

#include "heightconv/system/signal_cleanup.h"

namespace heightconv::system {

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Begin(const char* target) {
    Discard();
    state_ = State::Idle;
    error_ = FileError::None;
    target_ = target;
    FileServices& files = Files();
    PathKind kind;
    if (!files.Inspect(target, &kind)) return Fail(files.LastError());
    switch (kind) {
        case PathKind::Missing:
            kind_ = ReplaceTarget::Missing;
            break;
        case PathKind::Link:
            kind_ = ReplaceTarget::Link;
            break;
        case PathKind::File:
            kind_ = ReplaceTarget::HeldFile;
            // Exclusive: a second run on the same target, or any program
            // that has it open, makes this one fail before anything is made.
            if (!hold_.Open(target, Access::ReadWrite, Share::Exclusive,
                            Disposition::OpenExisting)) {
                return Fail(files.LastError());
            }
            break;
        case PathKind::Directory:
        case PathKind::Other:
            return Fail(FileError::AccessDenied);
    }
    CleanupSignalsBlocked blocked;
    if (!files.CreateTemporary(target, &temporary_)) {
        FileError error = files.LastError();
        hold_.Close();
        return Fail(error);
    }
    if (!temporary_.name.empty()) signalSlot_ = EnterForCleanup(temporary_.name.c_str());
    state_ = State::Begun;
    return true;
}

bool ReplacementFile::Keep() {
    if (state_ != State::Begun) {
        error_ = FileError::InvalidFile;
        return false;
    }
    FileServices& files = Files();
    bool kept;
    {
        CleanupSignalsBlocked blocked;
        Handle hold = hold_.Held() ? hold_.Release() : 0;
        kept = files.Replace(&temporary_, target_.c_str(), kind_, hold);
        if (!kept) error_ = files.LastError();
        TakeOutOfCleanup(signalSlot_);
        signalSlot_ = -1;
    }
    temporary_ = TemporaryFile{};
    state_ = kept ? State::Kept : State::Discarded;
    return kept;
}

void ReplacementFile::Discard() {
    if (state_ != State::Begun) return;
    {
        CleanupSignalsBlocked blocked;
        Files().DiscardTemporary(&temporary_);
        TakeOutOfCleanup(signalSlot_);
        signalSlot_ = -1;
    }
    temporary_ = TemporaryFile{};
    hold_.Close();
    state_ = State::Discarded;
}

bool ReplacementFile::Fail(FileError error) {
    error_ = error;
    return false;
}

}  // namespace heightconv::system
