#include "platform/console_window.h"

namespace platform {

// A terminal stays open after its program ends: there is nothing to hold.
ConsoleWindowHold::ConsoleWindowHold() = default;
ConsoleWindowHold::~ConsoleWindowHold() = default;

bool IsWindowsHelpSwitch(const char*) { return false; }

}  // namespace platform
