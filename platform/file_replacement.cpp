/*
 * Carries a replacement from Begin, through the caller's filling of the temporary, to Commit or
 * Abandon. The target is held before anything is written beside it, and the hold lasts until
 * Commit hands it to Replace or Abandon closes it. holding_, temporary_ and createdTarget_ record
 * what is still to be undone; each is cleared once settled, so Abandon may run at any point and
 * more than once.
 */
#include "platform/file_replacement.h"

namespace platform {

std::string TemporaryName(const char* target, int slot) {
    return std::string(target) + ".~" + std::to_string(slot);
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const char* target) {
    Abandon();
    target_ = target;
    error_ = FileError::None;
    if (!HoldTarget()) return Fail();
    // Only a replacement that holds the target writes beside it, so every
    // temporary found now is a leftover; one still held is no leftover and
    // stays, and so does anything that cannot be removed.
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        Files().Remove(TemporaryName(target, slot).c_str());
    }
    if (!CreateTemporary()) {
        FileError error = error_;
        Abandon();
        error_ = error;
        return false;
    }
    return true;
}

bool FileReplacement::HoldTarget() {
    FileServices& files = Files();
    if (files.Open(target_.c_str(), Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting,
                   &hold_)) {
        holding_ = true;
        return true;
    }
    if (files.LastError() != FileError::NotFound) return false;
    // CreateNew, so that a file which appeared since the first open is not taken for our own and
    // later removed by Abandon.
    if (!files.Open(target_.c_str(), Access::ReadWrite, Share::Exclusive, Disposition::CreateNew,
                    &hold_)) {
        return false;
    }
    holding_ = true;
    createdTarget_ = true;
    return true;
}

bool FileReplacement::CreateTemporary() {
    FileServices& files = Files();
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        std::string name = TemporaryName(target_.c_str(), slot);
        Handle file;
        if (files.Open(name.c_str(), Access::ReadWrite, Share::Exclusive, Disposition::CreateNew,
                       &file)) {
            // Recorded before the close, so that Abandon removes the file even when closing fails.
            temporary_ = name;
            if (files.Close(file)) return true;
            return Fail();
        }
        // Only a name already taken leads on to the next slot.
        if (files.LastError() != FileError::AlreadyExists) return Fail();
    }
    error_ = FileError::AlreadyExists;
    return false;
}

bool FileReplacement::Commit() {
    if (!holding_ || temporary_.empty()) {
        error_ = FileError::InvalidFile;
        return false;
    }
    // Replace takes over the hold, so Abandon must not close it again.
    holding_ = false;
    if (!Files().Replace(temporary_.c_str(), target_.c_str(), &hold_)) {
        // Saves the reason before the removals below can overwrite the last error.
        Fail();
        Files().Remove(temporary_.c_str());
        temporary_.clear();
        if (createdTarget_) Files().Remove(target_.c_str());
        createdTarget_ = false;
        return false;
    }
    temporary_.clear();
    createdTarget_ = false;
    return true;
}

void FileReplacement::Abandon() {
    if (!temporary_.empty()) Files().Remove(temporary_.c_str());
    temporary_.clear();
    // The hold goes before the target is removed, since Remove refuses a file that is held open.
    if (holding_) Files().Close(hold_);
    holding_ = false;
    // The target was empty and new; an opener that got in since keeps it.
    if (createdTarget_) Files().Remove(target_.c_str());
    createdTarget_ = false;
}

bool FileReplacement::Fail() {
    error_ = Files().LastError();
    return false;
}

}  // namespace platform
