// A move-only owner of what the file services hand out: an open file (no
// mappings or views: nothing here maps a file). It releases what it holds
// through Files() when it goes; Release() hands the handle on to a
// longer-lived owner instead.
#pragma once

#include "heightconv/system/file_services.h"

namespace heightconv::system {

class ScopedFile {
  public:
    ScopedFile() = default;
    ~ScopedFile() { Close(); }
    ScopedFile(ScopedFile&& other) noexcept : handle_(other.handle_), held_(other.held_) {
        other.held_ = false;
    }
    ScopedFile& operator=(ScopedFile&& other) noexcept;
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;

    // Opens `path` as Files().Open does and holds the handle; false, holding
    // nothing, when the open fails.
    bool Open(const char* path, Access access, Share share, Disposition disposition);
    // Takes ownership of `handle`, closing any handle held before.
    void Reset(Handle handle);
    bool Held() const { return held_; }
    // Only while Held().
    Handle Get() const { return handle_; }
    // Closes the handle now; false when the close reported a failure. The
    // handle is gone either way; with nothing held it does nothing.
    bool Close();
    // Hands the handle to the caller, who closes it from then on.
    Handle Release();

  private:
    Handle handle_ = 0;
    bool held_ = false;
};

}  // namespace heightconv::system
