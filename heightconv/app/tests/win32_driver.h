// Plays the user of a Windows program from another process, as accessibility
// tools do: windows are found by class, caption and owner, buttons clicked
// with BM_CLICK, fields read and typed with WM_GETTEXT and WM_SETTEXT, and
// the common file dialogs answered through their name box. Clicks are
// posted, since a handler may open a modal dialog and not return.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "heightconv/dialogkit/windows_api.h"

namespace heightconv::testing {

inline constexpr int kFileNameBox = 0x47C;  // the common dialogs' file name combo box

// Polls `condition` until it holds; false after a patience long enough for a
// cold start of a program under an emulator.
bool WaitFor(const std::function<bool()>& condition);

std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int id);
// The texts in UTF-16, as the window holds them, whatever this process's own
// code page can spell.
std::wstring WideItemText(HWND dialog, int id);

// A path as UTF-8, the form the programs' own narrow calls take.
std::string Utf8Of(const std::filesystem::path& path);
std::wstring WideOf(const std::string& utf8);

void TypeInto(HWND dialog, int id, const std::string& text);
void TypeWideInto(HWND dialog, int id, const std::wstring& text);
void Click(HWND dialog, int id);
// A key pressed and released in `window`.
void PressKey(HWND window, WPARAM key);

// A visible dialog of `process` with the caption `caption`, owned by `owner`
// when one is given; nullptr when there is none.
HWND FindDialog(DWORD process, const char* caption, HWND owner = nullptr);
// Any visible dialog of `process` that `owner` owns, whatever its caption.
HWND FindOwnedDialog(DWORD process, HWND owner);
// Whether `process` shows a popup menu.
bool FindPopupMenu(DWORD process);
// The first window under `root` whose class is `className` or, without one,
// whose control id is `id`, in any process.
HWND FindChild(HWND root, const char* className, int id = 0);

// The common file dialog titled `caption` that `owner` opens, once it is on
// screen; nullptr when it does not appear.
HWND FindFileDialog(DWORD process, HWND owner, const char* caption);
// Types `path` into an open or save dialog and confirms it.
void AnswerFileDialog(HWND dialog, const std::string& path);
void AnswerFileDialog(HWND dialog, const std::filesystem::path& path);
// Presses Cancel in a file dialog; true once the dialog is gone.
bool CancelFileDialog(HWND dialog);
// The file list of an open dialog once it shows `count` entries; nullptr
// when it never does.
HWND WaitForFileList(HWND open, LRESULT count);

RECT WindowRect(HWND window);
RECT WorkArea();
// Centred to the pixel, give or take the rounding of odd sizes.
bool CentredOver(HWND window, const RECT& outer);

// Puts `text` on the clipboard, as another program's Copy would.
bool CopyToClipboard(const std::string& text);
// The x position of character `index` in a one-line edit, as it is scrolled.
int CharacterX(HWND edit, int index);

}  // namespace heightconv::testing
