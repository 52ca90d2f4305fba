// Console windows of programs started from Explorer. A console program that
// is double-clicked gets a console window of its own, which closes the moment
// the program ends, before its usage or its messages can be read. While a
// ConsoleWindowHold lives nothing happens; when it ends and the program is
// the only one on its console (GetConsoleProcessList) and reads from and
// writes to it, it asks for Enter and waits for it. Run from a command
// prompt, with its input or output redirected, or on POSIX, it does nothing.
#pragma once

namespace heightconv::system {

class ConsoleWindowHold {
  public:
    ConsoleWindowHold();
    ~ConsoleWindowHold();
    ConsoleWindowHold(const ConsoleWindowHold&) = delete;
    ConsoleWindowHold& operator=(const ConsoleWindowHold&) = delete;

    // Whether the program's window waits for Enter when the hold ends: a
    // program double-clicked without arguments shows its whole usage then,
    // since its user cannot type --help.
    bool Waits() const { return hold_; }

  private:
    // Only the Windows body sets it.
    [[maybe_unused]] bool hold_ = false;
};

// "/?", the way Windows programs are asked for their usage. On POSIX it is a
// path like any other, so it is never the switch there.
bool IsWindowsHelpSwitch(const char* arg);

}  // namespace heightconv::system
