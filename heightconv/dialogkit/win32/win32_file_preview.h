// The open dialog's preview pane on Windows: a child dialog beside the
// dialog's own controls, with the thumbnail and caption that a
// FilePreviewSource makes for the file selected in the list.
#pragma once

#include <vector>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// Control ids in the pane, outside the range 0x400 to 0x4FF of the common
// dialogs' own controls.
inline constexpr int kPreviewImageId = 0x600;
inline constexpr int kPreviewCaptionId = 0x601;

// Lives for the dialog's run; AttachPreviewPane points the dialog record at it.
class Win32PreviewPane {
  public:
    explicit Win32PreviewPane(FilePreviewSource source);
    ~Win32PreviewPane();
    Win32PreviewPane(const Win32PreviewPane&) = delete;
    Win32PreviewPane& operator=(const Win32PreviewPane&) = delete;

    // Adds the pane (a hook and a child template) to an open dialog's record.
    void AttachTo(OPENFILENAMEA& dialog);

  private:
    static UINT_PTR CALLBACK Hook(HWND pane, UINT message, WPARAM wParam, LPARAM lParam);
    void Show(HWND pane, const char* path);

    FilePreviewSource m_source;
    HGLOBAL m_template = nullptr;
    HBITMAP m_bitmap = nullptr;
};

// The child template of the pane, as the dialog manager reads it from memory.
std::vector<WORD> PreviewPaneTemplate();

// A top-down 24-bit bitmap of the preview's gray levels; nullptr if empty.
HBITMAP BitmapOfPreview(const FilePreview& preview);

}  // namespace heightconv::dialogkit
