// Files dropped on a dialog from the shell, as the portable WM_DROPFILES
// carries them.
#pragma once

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// Lets `dialog` take files dropped from the shell, or stops it.
bool AcceptShellDrops(HWND dialog, bool accept);

// The paths of the shell's drop `drop` (the wParam of the system's
// WM_DROPFILES), which it then releases.
DroppedFiles TakeShellDrop(WPARAM drop);

}  // namespace heightconv::dialogkit
