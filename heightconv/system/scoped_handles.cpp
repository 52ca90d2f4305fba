/*
 * Keeps an open file as a pair of handle and flag; the flag, not the handle's value, decides
 * whether a close is due.
 */
#include "heightconv/system/scoped_handles.h"

namespace heightconv::system {

ScopedFile& ScopedFile::operator=(ScopedFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        held_ = other.held_;
        other.held_ = false;
    }
    return *this;
}

bool ScopedFile::Open(const char* path, Access access, Share share, Disposition disposition) {
    Close();
    Handle file;
    if (!Files().Open(path, access, share, disposition, &file)) return false;
    Reset(file);
    return true;
}

void ScopedFile::Reset(Handle handle) {
    Close();
    handle_ = handle;
    held_ = true;
}

bool ScopedFile::Close() {
    if (!held_) return true;
    // Cleared before the close, so that a handle whose close fails is not closed again by the
    // destructor.
    held_ = false;
    return Files().Close(handle_);
}

Handle ScopedFile::Release() {
    held_ = false;
    return handle_;
}

}  // namespace heightconv::system
