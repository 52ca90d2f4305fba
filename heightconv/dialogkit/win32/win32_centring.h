// Where the classic framework puts a dialog whose template leaves it at the
// origin: centred over its owner, or over the screen when it has none.
#pragma once

#include "heightconv/dialogkit/afx_types.h"

namespace heightconv::dialogkit {

// True when dialog resource `templateId` of `instance` has the position
// (0, 0); false also when it cannot be read.
bool TemplatePlacesAtOrigin(HINSTANCE instance, int templateId);

// Centres `window` over its owner when that is visible and not minimised, and
// otherwise over the work area of the window's monitor; kept inside that work
// area.
void CentreOverOwner(HWND window);

// Centres the next window this thread activates over its owner, for windows
// the system makes itself (the common file dialogs); ends when destroyed.
class CentreNextActivatedWindow {
  public:
    CentreNextActivatedWindow();
    ~CentreNextActivatedWindow();
    CentreNextActivatedWindow(const CentreNextActivatedWindow&) = delete;
    CentreNextActivatedWindow& operator=(const CentreNextActivatedWindow&) = delete;

  private:
    HHOOK m_hook;
};

}  // namespace heightconv::dialogkit
