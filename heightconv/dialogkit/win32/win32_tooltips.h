// Tooltips that show a control's whole text, for texts that may not fit their
// control (a long path in a read-only field, a long status line).
#pragma once

#include <string>

#include "heightconv/dialogkit/afx_types.h"

namespace heightconv::dialogkit {

// Whether a control's text also becomes its tooltip: statics and read-only
// edits, whose texts the user can read but not scroll through by typing.
bool TextIsItsTooltip(HWND item);

// Sets the tooltip of `item`, a control of `dialog`; an empty text shows no
// tooltip. The tooltip window is made on first use and, owned by the
// dialog, goes with it.
bool SetItemTooltip(HWND dialog, HWND item, const std::string& text);

// The tooltip window of `dialog`, nullptr before the first tooltip.
HWND FindItemTooltips(HWND dialog);

}  // namespace heightconv::dialogkit
