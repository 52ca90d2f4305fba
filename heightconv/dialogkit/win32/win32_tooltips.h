// Tooltips of the controls of a dialog, one tooltip window per dialog.
#pragma once

#include <string>

#include "heightconv/dialogkit/afx_types.h"

namespace heightconv::dialogkit {

// Sets the tooltip of `item`, a control of `dialog`; an empty text shows no
// tooltip. The tooltip window is made on first use and, owned by the
// dialog, goes with it.
bool SetItemTooltip(HWND dialog, HWND item, const std::string& text);

// The tooltip window of `dialog`, nullptr before the first tooltip.
HWND FindItemTooltips(HWND dialog);

}  // namespace heightconv::dialogkit
