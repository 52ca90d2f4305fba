/*
 * Switches the console to UTF-8 for an object's lifetime if output or error goes to a console. The
 * constructor saves the old code page only after a successful switch; the destructor takes 0 as
 * nothing to restore.
 */
#include "platform/console_output.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

bool IsConsole(DWORD standardHandle) {
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe.
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != FALSE;
}

}  // namespace

Utf8ConsoleOutput::Utf8ConsoleOutput() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    const UINT current = ::GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) {
        previousCodePage_ = current;
    }
}

Utf8ConsoleOutput::~Utf8ConsoleOutput() {
    if (previousCodePage_ != 0) ::SetConsoleOutputCP(previousCodePage_);
}

}  // namespace platform
