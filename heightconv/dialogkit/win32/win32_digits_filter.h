// Digits only in ES_NUMBER edits, whether typed or pasted: the system's own
// ES_NUMBER refuses typed letters but lets any pasted text in.
#pragma once

#include "heightconv/dialogkit/afx_types.h"

namespace heightconv::dialogkit {

// Filters every ES_NUMBER edit among the children of `dialog`. Text set by
// the program (WM_SETTEXT) is not filtered, as the system does not filter it.
void AttachDigitsFilters(HWND dialog);

}  // namespace heightconv::dialogkit
