/*
 * Works out how many pixels a dialog unit covers for a given widget's font. The font's average
 * letter width and its height give the starting scale, which is then widened, in x alone, until
 * the dialog's static texts fit their rectangles. The scale holds for the whole dialog, so a
 * single long text makes every control wider.
 */
#include "heightconv/dialogkit/gtk/gtk_base_units.h"

#include <algorithm>
#include <string>

namespace heightconv::dialogkit {
namespace {

// MeasureFontBaseUnits divides by 26 and then by 2 because there are 52 letters here; the two must
// change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The text a static shows: '&' marks the next character as its mnemonic and
// "&&" is a literal '&'.
std::string ShownStaticText(const ControlTemplate& control) {
    const std::string text = control.text != nullptr ? control.text : "";
    if (control.style & SS_NOPREFIX) return text;
    std::string shown;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        // Skips the marker and keeps what follows: "&Open" gives "Open" and "a&&b" gives "a&b". An
        // '&' at the very end has nothing to mark and stays.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        shown += text[i];
    }
    return shown;
}

int TextWidth(PangoLayout* layout, const std::string& text) {
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    return width;
}

bool IsTextStatic(const ControlTemplate& control) {
    // The test for a positive cx matters to DialogBaseUnits: a rectangle of no width does not grow
    // with the base unit, so its widening loop would not end.
    return control.controlClass == ControlClass::Static &&
           (control.style & SS_TYPEMASK) != SS_ICON && control.text != nullptr &&
           control.text[0] != '\0' && control.cx > 0;
}

}  // namespace

BaseUnits MeasureFontBaseUnits(GtkWidget* widget) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, kAlphabet);
    int alphabetWidth = 0;
    pango_layout_get_pixel_size(layout, &alphabetWidth, nullptr);
    PangoContext* context = pango_layout_get_context(layout);
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context), nullptr);
    const int height = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics)) +
                       PANGO_PIXELS(pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    // Halves with rounding: 390 pixels give 390 / 26 = 15 and (15 + 1) / 2 = 8, for a true average
    // of 7.5.
    return BaseUnits{(alphabetWidth / 26 + 1) / 2, height};
}

BaseUnits DialogBaseUnits(const DialogTemplate& dialog, GtkWidget* widget) {
    BaseUnits base = MeasureFontBaseUnits(widget);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, nullptr);
    for (const ControlTemplate& control : dialog.controls) {
        if (!IsTextStatic(control)) continue;
        const int needed = TextWidth(layout, ShownStaticText(control));
        // The smallest x base unit whose rectangle holds the text.
        while (DialogUnitsToPixelsX(control.cx, base) < needed) ++base.x;
    }
    g_object_unref(layout);
    return base;
}

}  // namespace heightconv::dialogkit
