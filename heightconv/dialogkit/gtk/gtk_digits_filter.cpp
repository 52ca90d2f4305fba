#include "heightconv/dialogkit/gtk/gtk_digits_filter.h"

#include <string>

namespace heightconv::dialogkit {
namespace {

constexpr const char* kBlockedKey = "dialogkit-digits-filter-blocked";

void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint* position, gpointer) {
    if (g_object_get_data(G_OBJECT(editable), kBlockedKey) != nullptr) return;
    const std::string inserted = length < 0 ? std::string(text) : std::string(text, length);
    std::string digits;
    for (char c : inserted) {
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits == inserted) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    gtk_widget_error_bell(GTK_WIDGET(editable));
    if (digits.empty()) return;
    g_object_set_data(G_OBJECT(editable), kBlockedKey, GINT_TO_POINTER(1));
    gtk_editable_insert_text(editable, digits.c_str(), static_cast<gint>(digits.size()), position);
    g_object_set_data(G_OBJECT(editable), kBlockedKey, nullptr);
}

}  // namespace

void AttachDigitsFilter(GtkEditable* editable) {
    g_signal_connect(editable, "insert-text", G_CALLBACK(OnInsertText), nullptr);
}

BlockDigitsFilter::BlockDigitsFilter(GtkEditable* editable) : m_editable(editable) {
    g_object_set_data(G_OBJECT(m_editable), kBlockedKey, GINT_TO_POINTER(1));
}

BlockDigitsFilter::~BlockDigitsFilter() {
    g_object_set_data(G_OBJECT(m_editable), kBlockedKey, nullptr);
}

}  // namespace heightconv::dialogkit
