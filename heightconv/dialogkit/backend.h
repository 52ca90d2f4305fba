// The contract between the dialog classes and a window system.
//
// The dialog classes (CWinApp, CDialog, CWnd and its controls, CFileDialog)
// never touch a toolkit. A backend implements UiBackend once per process and
// one DialogWindow per dialog on screen; it reports what the user does by
// sending Win32-style messages to the dialog's DialogHost:
//
//   WM_INITDIALOG              once, after the controls exist and before the
//                              window is shown; a non-zero result asks the
//                              backend to focus the first WS_TABSTOP control
//   WM_COMMAND MAKEWPARAM(id, BN_CLICKED)
//                              a push button was pressed
//   WM_COMMAND IDCANCEL        Escape
//   WM_COMMAND default id      Enter outside a push button (the template's
//                              BS_DEFPUSHBUTTON, else IDOK)
//   WM_SYSCOMMAND id           an entry of the system menu (SC_CLOSE for the
//                              window's close button)
//   WM_PAINT                   the client area is being drawn
//   WM_DROPFILES &files        files were dropped on a window that accepts
//                              them; wParam points to a DroppedFiles that
//                              lives for the call
//   WM_COMMAND ID_HELP         F1, the help key
//
// A message the host does not handle gets the backend's default processing,
// which must at least turn SC_CLOSE into WM_CLOSE, WM_CLOSE into
// WM_COMMAND IDCANCEL, and apply WM_SETICON to the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

class DialogWindow;

// What WM_DROPFILES carries: the dropped files' full paths, in drop order.
struct DroppedFiles {
    std::vector<std::string> paths;
};

// Implemented by the dialog classes: the backend's way back into them.
class DialogHost {
  public:
    virtual ~DialogHost() = default;

    // Called with the new window before its first message and with nullptr
    // once it is gone.
    virtual void AttachWindow(DialogWindow* window) = 0;

    // False when the message is left to the backend's default processing.
    virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
};

// Drawing during WM_PAINT; ends when destroyed.
class PaintSurface {
  public:
    virtual ~PaintSurface() = default;
    virtual HDC Handle() const = 0;
    virtual bool DrawIcon(int x, int y, HICON icon) = 0;
};

// One dialog on screen. Item ids are the template's control ids.
class DialogWindow {
  public:
    virtual ~DialogWindow() = default;

    virtual bool HasItem(int id) const = 0;
    virtual bool SetItemText(int id, const std::string& text) = 0;
    virtual bool GetItemText(int id, std::string& text) const = 0;

    // Delivers the message as the window system would: to the host first,
    // then to the default processing.
    virtual LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    // Ends the modal run; RunModalDialog returns `result` once the current
    // message has been handled.
    virtual void EndDialog(int result) = 0;

    virtual bool HasSystemMenu() const = 0;
    // `flags` is MF_STRING or MF_SEPARATOR; `text` may hold an '&' mnemonic.
    virtual bool AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) = 0;

    virtual bool IsIconic() const = 0;
    virtual RECT GetClientRect() const = 0;
    virtual std::unique_ptr<PaintSurface> BeginPaint() = 0;

    // Selects characters start..end of an edit control (-1: the end of the
    // text) and scrolls it so that the caret, at `end`, is in view.
    virtual bool SetItemSelection(int /*id*/, int /*start*/, int /*end*/) { return false; }

    // While accepted, files dropped on the window arrive as WM_DROPFILES;
    // while not, the pointer shows that the window refuses them.
    virtual bool AcceptDroppedFiles(bool /*accept*/) { return false; }

    // Shows `text` as the tooltip of item `id`; an empty text removes it.
    virtual bool SetItemTooltip(int /*id*/, const std::string& /*text*/) { return false; }

    // Draws now whatever needs drawing (the part a closed file dialog
    // uncovered, changed texts), handling no input.
    virtual void UpdateNow() {}
};

struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;  // "*.raw"; "*.*" means every file
};

// A grayscale thumbnail that a file dialog shows for the file under the
// cursor, with a line of text under it.
struct FilePreview {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> gray;  // row after row, top row first
    std::string caption;
};

// Fills `preview` for the file at `path`; false when there is nothing to show.
using FilePreviewSource = std::function<bool(const std::string& path, FilePreview& preview)>;

struct FileDialogRequest {
    bool open = true;
    std::string initialName;
    std::string initialFolder;     // where the dialog starts; ignored when it is no folder
    std::string defaultExtension;  // appended to a typed name without one
    DWORD flags = 0;               // OFN_* bits
    std::vector<FileFilter> filters;
    FilePreviewSource preview;  // empty: no preview
};

class UiBackend {
  public:
    virtual ~UiBackend() = default;

    // Builds the dialog from `dialog`, owned by the dialog running modally at
    // the moment (if any), runs it modally and returns the value given to
    // EndDialog; -1 when no window could be made.
    virtual INT_PTR RunModalDialog(const DialogTemplate& dialog, DialogHost& host) = 0;

    // Runs a common file dialog over the active dialog. True with the chosen
    // path when the user confirmed one.
    virtual bool RunFileDialog(const FileDialogRequest& request, std::string& path) = 0;

    // A shared icon handle for an icon resource, nullptr when missing. The
    // backend owns it for the rest of the run.
    virtual HICON LoadIcon(int resourceId) = 0;

    virtual int GetSystemMetrics(int index) const = 0;

    // While busy, the pointer over the program's windows is the busy one and
    // they take no input; calls do not nest.
    virtual void ShowBusy(bool /*busy*/) {}

    // The local path that a "file:" URI names; false for any other URI.
    virtual bool LocalPathOfUri(const std::string& /*uri*/, std::string& /*path*/) { return false; }

    // The program's settings, kept between runs: value `entry` of `section`
    // for the program named `app` (empty: the program's own name). A value
    // that is missing or cannot be read gives false.
    virtual bool ReadProfileString(const std::string& /*app*/, const std::string& /*section*/,
                                   const std::string& /*entry*/, std::string& /*value*/) {
        return false;
    }
    virtual bool WriteProfileString(const std::string& /*app*/, const std::string& /*section*/,
                                    const std::string& /*entry*/, const std::string& /*value*/) {
        return false;
    }
};

}  // namespace heightconv::dialogkit
