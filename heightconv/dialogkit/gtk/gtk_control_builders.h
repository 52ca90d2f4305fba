// One builder per control class of a dialog template: each makes the GTK
// widget that stands for the control, sized later by the dialog window.
#pragma once

#include <gtk/gtk.h>

#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/dialog_units.h"

namespace heightconv::dialogkit {

// What the builders need from the window they build for.
struct ControlBuildContext {
    GtkWindow* window;
    BaseUnits baseUnits;
    // Connected to buttons' "clicked" and entries' "activate", with `handlerData`.
    GCallback onButtonClicked;
    GCallback onEntryActivate;
    gpointer handlerData;
};

// Side of the icon image a static of style SS_ICON shows.
inline constexpr int kDialogIconSize = 32;

// The style class of read-only edits.
inline constexpr char kReadOnlyEditClass[] = "read-only";
// The style class of a window built from a dialog template.
inline constexpr char kDialogTemplateClass[] = "dialog-template";

bool IsButtonType(const ControlTemplate& control, DWORD type);

GtkWidget* BuildButtonControl(const ControlTemplate& control, const ControlBuildContext& context);
GtkWidget* BuildEditControl(const ControlTemplate& control, const ControlBuildContext& context);
GtkWidget* BuildStaticControl(const ControlTemplate& control, const ControlBuildContext& context);

}  // namespace heightconv::dialogkit
