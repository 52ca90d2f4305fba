// Files dropped on a dialog from the shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// After the Windows API: the shell's drop record.
#include <shlobj.h>

#include "heightconv/dialogkit/win32/tests/win32_backend_fixture.h"

namespace heightconv::dialogkit::testing {
namespace {

// A shell drop of `paths`, as the shell hands it to a window.
HGLOBAL MakeShellDrop(const std::vector<std::string>& paths) {
    std::string names;
    // Appending the zero as a character keeps it in the string. "C:\\b c.raw" alone would give 10
    // characters, its own zero and the one that closes the list.
    for (const std::string& path : paths) names += path + '\0';
    names += '\0';
    // The block is movable and filled with zeros, so header fields not set below stay zero.
    HGLOBAL block = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size());
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(block));
    // Counted in bytes from the start of the block; it has to agree with drop + 1, where the names
    // are copied.
    drop->pFiles = sizeof(DROPFILES);
    // Tells the receiver that the names are single-byte characters, as the copy below writes them.
    drop->fWide = FALSE;
    std::copy(names.begin(), names.end(), reinterpret_cast<char*>(drop + 1));
    ::GlobalUnlock(block);
    // Passes to the window that gets the message, which by the shell's convention frees it with
    // DragFinish.
    return block;
}

TEST(Win32Backend, FilesDroppedFromTheShellReachTheHostAsPaths) {
    ScriptedHost host;
    std::vector<std::string> received;
    bool accepting = false;
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        EXPECT_TRUE(w.AcceptDroppedFiles(true));
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[WM_DROPFILES] = [&](DialogWindow&, WPARAM wParam, LPARAM, LRESULT&) {
        // Here wParam points to the backend's own record instead of the shell's handle; the paths
        // are copied to last beyond the message.
        received = reinterpret_cast<const DroppedFiles*>(wParam)->paths;
        return true;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        const HWND dialog = HandleOf(w);
        // The style bit is read from the live window, since the check runs after it is gone.
        accepting = (::GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0;
        // A dialog that a modal window disabled takes no drop.
        ::EnableWindow(dialog, FALSE);
        ::SendMessageA(dialog, WM_DROPFILES,
                       reinterpret_cast<WPARAM>(MakeShellDrop({"C:\\while disabled.raw"})), 0);
        ::EnableWindow(dialog, TRUE);
        ::SendMessageA(dialog, WM_DROPFILES,
                       reinterpret_cast<WPARAM>(MakeShellDrop({"C:\\maps\\a.raw", "C:\\b c.raw"})),
                       0);
        w.EndDialog(IDOK);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    EXPECT_TRUE(accepting);
    EXPECT_EQ(received, (std::vector<std::string>{"C:\\maps\\a.raw", "C:\\b c.raw"}));
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
