// Move-only owners of what the file services hand out: an open file, a
// mapping and a view. Each releases what it holds through Files() when it
// goes, so an open path that fails half way releases everything in the
// reverse order of taking it; Release() hands the handle on to a longer-lived
// owner instead.
#pragma once

#include <cstdint>

#include "platform/file_services.h"

namespace platform {

// Owns one handle that `CloseFn` releases: a file or a mapping.
template <bool (*CloseFn)(Handle)>
class ScopedHandle {
  public:
    ScopedHandle() = default;
    ~ScopedHandle() { Close(); }
    ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.handle_), held_(other.held_) {
        other.held_ = false;
    }
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            held_ = other.held_;
            other.held_ = false;
        }
        return *this;
    }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    // Takes ownership of `handle`, releasing any handle held before.
    void Reset(Handle handle) {
        Close();
        handle_ = handle;
        held_ = true;
    }
    bool Held() const { return held_; }
    // Only while Held().
    Handle Get() const { return handle_; }
    // Releases the handle now; false when the release reported a failure.
    // The handle is gone either way; with nothing held it does nothing.
    bool Close() {
        if (!held_) return true;
        held_ = false;
        return CloseFn(handle_);
    }
    // Hands the handle to the caller, who releases it from then on.
    Handle Release() {
        held_ = false;
        return handle_;
    }

  private:
    Handle handle_ = 0;
    bool held_ = false;
};

bool CloseFileHandle(Handle file);
bool CloseMappingHandle(Handle mapping);

class ScopedFile : public ScopedHandle<CloseFileHandle> {
  public:
    // Opens `path` as Files().Open does and holds the handle; false, holding
    // nothing, when the open fails.
    bool Open(const char* path, Access access, Share share, Disposition disposition);
};

class ScopedMapping : public ScopedHandle<CloseMappingHandle> {
  public:
    // A read-only mapping of the whole of `file`, as Files().CreateMapping.
    bool Create(Handle file);
};

// Owns one read-only view of a mapping.
class ScopedView {
  public:
    ScopedView() = default;
    ~ScopedView() { Close(); }
    ScopedView(ScopedView&& other) noexcept : view_(other.view_), length_(other.length_) {
        other.view_ = nullptr;
    }
    ScopedView& operator=(ScopedView&& other) noexcept;
    ScopedView(const ScopedView&) = delete;
    ScopedView& operator=(const ScopedView&) = delete;

    // A view of all of `mapping`, whose file is `length` bytes long.
    bool Map(Handle mapping, std::uint32_t length);
    const std::uint8_t* Get() const { return view_; }
    // Unmaps now; false when the unmapping reported a failure.
    bool Close();
    // Hands the view to the caller, who unmaps it from then on.
    const std::uint8_t* Release();

  private:
    const std::uint8_t* view_ = nullptr;
    std::uint32_t length_ = 0;
};

}  // namespace platform
