#include <cstdio>
#include <cstring>

#include "heightconv/system/console_window.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {
namespace {

bool IsConsole(DWORD standardHandle) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(standardHandle), &mode) != FALSE;
}

// A command prompt shares its console with the programs it starts; a program
// that Explorer started has one of its own.
bool OwnsConsoleAlone() {
    if (!IsConsole(STD_INPUT_HANDLE)) return false;
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return false;
    DWORD processes[2] = {};
    return ::GetConsoleProcessList(processes, 2) == 1;
}

}  // namespace

ConsoleWindowHold::ConsoleWindowHold() : hold_(OwnsConsoleAlone()) {}

ConsoleWindowHold::~ConsoleWindowHold() {
    if (!hold_) return;
    std::fflush(stdout);
    std::fflush(stderr);
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output =
        ::GetStdHandle(IsConsole(STD_OUTPUT_HANDLE) ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // Keys pressed while the program ran do not close the window unseen.
    ::FlushConsoleInputBuffer(input);
    static constexpr char kPrompt[] = "\nPress Enter to close this window.";
    DWORD written = 0;
    ::WriteConsoleA(output, kPrompt, sizeof kPrompt - 1, &written, nullptr);
    char typed[64];
    DWORD read = 0;
    while (::ReadConsoleA(input, typed, sizeof typed, &read, nullptr) && read > 0) {
        if (std::memchr(typed, '\r', read) || std::memchr(typed, '\n', read)) break;
    }
}

bool IsWindowsHelpSwitch(const char* arg) { return std::strcmp(arg, "/?") == 0; }

}  // namespace heightconv::system
