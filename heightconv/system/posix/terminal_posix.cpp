/*
 * Asks the system whether descriptor 1 is a terminal.
 */
#include <unistd.h>

#include "heightconv/system/terminal.h"

namespace heightconv::system {

// isatty gives 0 on errors too, so a closed descriptor yields false.
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace heightconv::system
