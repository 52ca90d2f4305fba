#include "heightconv/dialogkit/gtk/gtk_control_builders.h"
#include "heightconv/dialogkit/gtk/gtk_digits_filter.h"

namespace heightconv::dialogkit {

GtkWidget* BuildEditControl(const ControlTemplate& control, const ControlBuildContext& context) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), control.text ? control.text : "");
    // The template rectangle decides the width, not a character count.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    gtk_entry_set_has_frame(GTK_ENTRY(entry), (control.style & WS_BORDER) != 0);
    if (control.style & ES_READONLY) {
        // Drawn as Windows draws a read-only edit (see the dialog style);
        // its text can still be selected and copied.
        gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
        gtk_style_context_add_class(gtk_widget_get_style_context(entry), kReadOnlyEditClass);
    }
    if (control.style & ES_RIGHT) gtk_entry_set_alignment(GTK_ENTRY(entry), 1.0f);
    if (control.style & ES_NUMBER) {
        gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_DIGITS);
        AttachDigitsFilter(GTK_EDITABLE(entry));
    }
    g_signal_connect(entry, "activate", context.onEntryActivate, context.handlerData);
    return entry;
}

}  // namespace heightconv::dialogkit
