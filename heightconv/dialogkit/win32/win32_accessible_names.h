// The names screen readers say for a dialog's fields. The system names an
// edit after the static text just before it in the dialog's order, which
// ORLIVAN's template does not follow ("Width:" comes after its field), so
// each field is named after the control that labels it on screen
// (control_labels.h).
#pragma once

#include <span>
#include <string>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

// Gives `control` the accessible name `name` (UTF-8), for as long as the
// control lives: its accessible object, as AccessibleObjectFromWindow hands
// it to any process, is the system's own with this name.
bool SetAccessibleName(HWND control, const std::string& name);

// Names every edit of `dialog`, made from `controls`, after its label;
// false when a field with a label could not be named.
bool NameFieldsByLabels(HWND dialog, std::span<const ControlTemplate> controls);

}  // namespace heightconv::dialogkit
