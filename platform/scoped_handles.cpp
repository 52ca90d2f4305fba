/*
 * Takes and releases files, mappings and views through Files() on behalf of their scoped owners.
 * An owner lets go of what it holds before it asks for something new, so a failed attempt leaves
 * it empty.
 */
#include "platform/scoped_handles.h"

namespace platform {

bool CloseFileHandle(Handle file) { return Files().Close(file); }

bool CloseMappingHandle(Handle mapping) { return Files().CloseMapping(mapping); }

bool ScopedFile::Open(const char* path, Access access, Share share, Disposition disposition) {
    Close();
    Handle file;
    if (!Files().Open(path, access, share, disposition, &file)) return false;
    Reset(file);
    return true;
}

bool ScopedMapping::Create(Handle file) {
    Close();
    Handle mapping;
    if (!Files().CreateMapping(file, &mapping)) return false;
    Reset(mapping);
    return true;
}

ScopedView& ScopedView::operator=(ScopedView&& other) noexcept {
    if (this != &other) {
        Close();
        view_ = other.view_;
        length_ = other.length_;
        // A null view_ alone marks an empty owner; the stale length_ is then unused.
        other.view_ = nullptr;
    }
    return *this;
}

bool ScopedView::Map(Handle mapping, std::uint32_t length) {
    Close();
    const std::uint8_t* view = nullptr;
    if (!Files().MapView(mapping, &view)) return false;
    view_ = view;
    length_ = length;
    return true;
}

bool ScopedView::Close() {
    if (!view_) return true;
    const std::uint8_t* view = view_;
    // Cleared before the call, so a failed unmapping is not tried again by the destructor.
    view_ = nullptr;
    return Files().UnmapView(view, length_);
}

// The length is not handed over, though UnmapView takes it.
const std::uint8_t* ScopedView::Release() {
    const std::uint8_t* view = view_;
    view_ = nullptr;
    return view;
}

}  // namespace platform
