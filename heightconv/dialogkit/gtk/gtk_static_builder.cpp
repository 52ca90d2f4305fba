#include <string>

#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/dialogkit/gtk/gtk_control_builders.h"
#include "heightconv/dialogkit/gtk/gtk_icons.h"
#include "heightconv/dialogkit/gtk/gtk_mnemonic.h"

namespace heightconv::dialogkit {
namespace {

GtkWidget* BuildIcon(const ControlTemplate& control) {
    UiBackend* backend = CurrentBackend();
    HICON icon = backend ? backend->LoadIcon(control.iconId) : nullptr;
    GtkWidget* image = gtk_image_new_from_pixbuf(GtkIconStore::Image(icon, kDialogIconSize));
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    return image;
}

GtkWidget* BuildLabel(const ControlTemplate& control, BaseUnits baseUnits) {
    const std::string text = control.text ? control.text : "";
    GtkWidget* label = gtk_label_new(nullptr);
    if (control.style & SS_NOPREFIX) {
        gtk_label_set_text(GTK_LABEL(label), text.c_str());
    } else {
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), ToGtkMnemonic(text).c_str());
    }
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    // A text longer than its rectangle must not widen the dialog: it wraps
    // where the static has room for several lines and ends in an ellipsis
    // where it runs out. The tiny natural width leaves the rectangle in charge.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    const int lines =
        DialogUnitsToPixelsY(control.cy, baseUnits) / DialogUnitsToPixelsY(8, baseUnits);
    if (lines > 1) {
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_lines(GTK_LABEL(label), lines);
    }
    if (control.style & SS_SUNKEN) {
        gtk_style_context_add_class(gtk_widget_get_style_context(label), "sunken");
    }
    return label;
}

}  // namespace

GtkWidget* BuildStaticControl(const ControlTemplate& control, const ControlBuildContext& context) {
    if ((control.style & SS_TYPEMASK) == SS_ICON) return BuildIcon(control);
    return BuildLabel(control, context.baseUnits);
}

}  // namespace heightconv::dialogkit
