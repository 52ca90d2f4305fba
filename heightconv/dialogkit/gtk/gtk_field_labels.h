// Fields a screen reader can tell apart: each entry is labelled by the
// control that names it (control_labels.h), as an accessible relation both
// ways and as its accessible name.
#pragma once

#include <gtk/gtk.h>

#include <span>
#include <vector>

#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

// `widgets[i]` is the widget built for `controls[i]`.
void LabelFields(std::span<const ControlTemplate> controls, const std::vector<GtkWidget*>& widgets);

}  // namespace heightconv::dialogkit
