/*
 * Turns a button template into a GTK frame for a group box, or into a push button wired to the
 * dialog's click handler.
 */
#include <string>

#include "heightconv/dialogkit/gtk/gtk_control_builders.h"
#include "heightconv/dialogkit/gtk/gtk_mnemonic.h"

namespace heightconv::dialogkit {

bool IsButtonType(const ControlTemplate& control, DWORD type) {
    // The type is a number within the style, not a flag: BS_GROUPBOX (7) contains the bit of
    // BS_DEFPUSHBUTTON (1), so the whole field is compared.
    return control.controlClass == ControlClass::Button && (control.style & BS_TYPEMASK) == type;
}

GtkWidget* BuildButtonControl(const ControlTemplate& control, const ControlBuildContext& context) {
    const std::string text = control.text ? control.text : "";
    if (IsButtonType(control, BS_GROUPBOX)) {
        GtkWidget* frame = gtk_frame_new(text.c_str());
        gtk_widget_set_can_focus(frame, FALSE);
        return frame;
    }
    GtkWidget* button = gtk_button_new_with_mnemonic(ToGtkMnemonic(text).c_str());
    g_signal_connect(button, "clicked", context.onButtonClicked, context.handlerData);
    if (IsButtonType(control, BS_DEFPUSHBUTTON)) {
        // GTK accepts a widget as the window's default only once it can be one.
        gtk_widget_set_can_default(button, TRUE);
        gtk_window_set_default(context.window, button);
    }
    return button;
}

}  // namespace heightconv::dialogkit
