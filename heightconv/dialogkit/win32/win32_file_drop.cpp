/*
 * Turns shell drag-and-drop into the portable form: one function switches a window's acceptance on
 * or off, the other copies the paths out of a drop handle and then frees it, so a handle can be
 * taken only once.
 */
#include "heightconv/dialogkit/win32/win32_file_drop.h"

#include <shellapi.h>

#include <vector>

namespace heightconv::dialogkit {

bool AcceptShellDrops(HWND dialog, bool accept) {
    ::DragAcceptFiles(dialog, accept ? TRUE : FALSE);
    return true;
}

DroppedFiles TakeShellDrop(WPARAM drop) {
    const auto handle = reinterpret_cast<HDROP>(drop);
    DroppedFiles files;
    const UINT count = ::DragQueryFileA(handle, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        const UINT length = ::DragQueryFileA(handle, i, nullptr, 0);
        // The reported length leaves out the ending zero, so a path of 5 bytes gets a buffer of 6.
        std::vector<char> path(static_cast<std::size_t>(length) + 1, '\0');
        const UINT copied = ::DragQueryFileA(handle, i, path.data(), length + 1);
        if (copied > 0) files.paths.emplace_back(path.data(), copied);
    }
    ::DragFinish(handle);
    return files;
}

}  // namespace heightconv::dialogkit
