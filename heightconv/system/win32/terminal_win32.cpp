#include "heightconv/system/terminal.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {

// A console, not any character device: NUL is one too, and takes an image.
bool StandardOutputIsTerminal() {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

}  // namespace heightconv::system
