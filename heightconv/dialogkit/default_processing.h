// The part of a dialog's default message processing that backends other than
// Win32 share: closing through the system menu and WM_CLOSE.
#pragma once

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// True when the message was one of those; the backend handles the rest
// (WM_SETICON, SC_MINIMIZE, ...) itself.
bool ApplyCommonDefault(DialogWindow& window, UINT message, WPARAM wParam, LPARAM lParam,
                        LRESULT& result);

}  // namespace heightconv::dialogkit
