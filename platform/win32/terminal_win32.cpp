/*
 * Tells whether standard output and error reach a console, and how wide the latter's window is.
 */
#include "platform/terminal.h"
#include "platform/win32/windows_api.h"

namespace platform {

namespace {

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    // The call fails for a file or a pipe, which have no console mode.
    return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

int StandardErrorColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) {
        // Both edges are inclusive: 0 to 119 gives 120.
        int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

}  // namespace platform
