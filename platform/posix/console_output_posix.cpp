// A POSIX terminal takes the bytes as they are; UTF-8 names need nothing.
#include "platform/console_output.h"

namespace platform {

Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

}  // namespace platform
