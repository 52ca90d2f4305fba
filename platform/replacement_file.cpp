#include "platform/replacement_file.h"

#include "platform/signal_cleanup.h"

namespace platform {

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::BeginAt(Handle directory, const char* name) {
    Discard();
    state_ = State::Idle;
    target_ = name;
    policy_ = TargetPolicy::CreateAtKeep;
    createdTarget_ = false;
    atDirectory_ = true;
    directory_ = directory;
    error_ = FileError::None;
    FileServices& files = Files();
    PathKind found = PathKind::Missing;
    if (!files.InspectAt(directory, name, &found)) return Fail(files.LastError());
    switch (found) {
        case PathKind::Directory:
        case PathKind::Other:
            return Fail(FileError::AccessDenied);
        case PathKind::Link:
            kind_ = ReplaceTarget::Link;
            break;
        case PathKind::File: {
            Handle held = 0;
            if (!files.OpenFileAt(directory, name, Access::ReadWrite, Share::Exclusive,
                                  Disposition::OpenExisting, &held)) {
                return Fail(files.LastError());
            }
            hold_.Reset(held);
            kind_ = ReplaceTarget::HeldFile;
            break;
        }
        case PathKind::Missing:
            kind_ = ReplaceTarget::Missing;
            break;
    }
    DeferredSignals deferred;
    if (!files.CreateTemporaryAt(directory, &temporary_)) {
        FileError error = files.LastError();
        Undo();
        return Fail(error);
    }
    if (!temporary_.name.empty()) {
        temporarySlot_ =
            RegisterForSignalCleanupAt(directory, temporary_.name.c_str(), temporary_.file);
    }
    state_ = State::Begun;
    return true;
}

bool ReplacementFile::Begin(const char* target, TargetPolicy policy) {
    Discard();
    state_ = State::Idle;
    atDirectory_ = false;
    target_ = target;
    policy_ = policy;
    createdTarget_ = false;
    error_ = FileError::None;
    FileServices& files = Files();
    PathKind found = PathKind::Missing;
    if (!files.Inspect(target, &found)) return Fail(files.LastError());
    if (found == PathKind::Link && policy == TargetPolicy::CreateAtBegin) {
        // The output's old name goes first, whatever the link leads to, and
        // only while it is that link: a file saved there meanwhile stays.
        if (!files.RemoveLink(target)) return Fail(files.LastError());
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
            // Exclusive: a second run on the same target, or any program
            // that has it open, makes this one fail before anything is made.
            if (!hold_.Open(target, Access::ReadWrite, Share::Exclusive,
                            Disposition::OpenExisting)) {
                return Fail(files.LastError());
            }
            // KESTRAM's output is made anew, as KESTRAM deletes and creates
            // it; put's and pack's file stays the user's.
            kind_ = policy == TargetPolicy::CreateAtBegin ? ReplaceTarget::HeldFileAsNew
                                                          : ReplaceTarget::HeldFile;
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
            kind_ = ReplaceTarget::CreatedFile;
            break;
    }
    DeferredSignals deferred;
    if (!files.CreateTemporary(target, kind_, &temporary_)) {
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

bool ReplacementFile::Keep(EntryFlush entryFlush) {
    if (state_ != State::Begun) return Fail(FileError::InvalidFile);
    // An interrupt finds the table as before the step or as after it.
    DeferredSignals deferred;
    Handle hold = hold_.Held() ? hold_.Release() : 0;
    FileServices& files = Files();
    bool kept = atDirectory_
                    ? files.ReplaceAt(&temporary_, directory_, target_.c_str(), kind_, hold)
                    : files.Replace(&temporary_, target_.c_str(), kind_, hold);
    FileError error = files.LastError();
    UnregisterFromSignalCleanup(temporarySlot_);
    temporarySlot_ = -1;
    // The temporary and the hold are gone with the call, and what Begin
    // created with them when the call failed.
    createdTarget_ = false;
    UnregisterFromSignalCleanup(targetSlot_);
    targetSlot_ = -1;
    if (!kept) {
        state_ = State::Discarded;
        return Fail(error);
    }
    state_ = State::Kept;
    // The new name on the disk: only then is the replacement a success.
    bool flushed = entryFlush == EntryFlush::Deferred ||
                   (atDirectory_ ? files.Flush(directory_) : files.FlushEntry(target_.c_str()));
    if (!flushed) {
        return Fail(files.LastError());
    }
    return true;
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
    // The target was empty and new: it goes while still held, and only while
    // its name still refers to it; a file another program saved there stays.
    if (createdTarget_ && hold_.Held()) Files().RemoveHeld(target_.c_str(), hold_.Release());
    hold_.Close();
    createdTarget_ = false;
    UnregisterFromSignalCleanup(targetSlot_);
    targetSlot_ = -1;
}

bool ReplacementFile::Fail(FileError error) {
    error_ = error;
    return false;
}

}  // namespace platform
