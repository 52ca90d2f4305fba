#include "heightconv/dialogkit/gtk/gtk_digits_filter.h"

#include <string>

#include "heightconv/dialogkit/pasted_digits.h"

namespace heightconv::dialogkit {
namespace {

constexpr const char* kBlockedKey = "dialogkit-digits-filter-blocked";

bool AllDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Text that is not all digits is refused whole, with the bell: taking its
// digits would turn "512 x 512" into 512512 and "-5" into 5.
void OnInsertText(GtkEditable* editable, const gchar* text, gint length, gint*, gpointer) {
    if (g_object_get_data(G_OBJECT(editable), kBlockedKey) != nullptr) return;
    const std::string inserted = length < 0 ? std::string(text) : std::string(text, length);
    if (AllDigits(inserted)) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    gtk_widget_error_bell(GTK_WIDGET(editable));
}

// A paste follows PastedDigits: a refused one must not delete the selection
// it would have replaced either, so it is stopped before the entry's own
// paste begins; one with white space around its digits pastes the digits.
void OnPasteClipboard(GtkEntry* entry, gpointer) {
    GtkClipboard* clipboard = gtk_widget_get_clipboard(GTK_WIDGET(entry), GDK_SELECTION_CLIPBOARD);
    gchar* text = gtk_clipboard_wait_for_text(clipboard);
    if (text == nullptr) return;
    const std::string pasted(text);
    g_free(text);
    std::string digits;
    const bool taken = PastedDigits(pasted, digits);
    if (taken && digits == pasted) return;
    g_signal_stop_emission_by_name(entry, "paste-clipboard");
    if (!taken) {
        gtk_widget_error_bell(GTK_WIDGET(entry));
        return;
    }
    GtkEditable* editable = GTK_EDITABLE(entry);
    gtk_editable_delete_selection(editable);
    gint position = gtk_editable_get_position(editable);
    gtk_editable_insert_text(editable, digits.c_str(), static_cast<gint>(digits.size()), &position);
    gtk_editable_set_position(editable, position);
}

}  // namespace

void AttachDigitsFilter(GtkEditable* editable) {
    g_signal_connect(editable, "insert-text", G_CALLBACK(OnInsertText), nullptr);
    if (GTK_IS_ENTRY(editable))
        g_signal_connect(editable, "paste-clipboard", G_CALLBACK(OnPasteClipboard), nullptr);
}

BlockDigitsFilter::BlockDigitsFilter(GtkEditable* editable) : m_editable(editable) {
    g_object_set_data(G_OBJECT(m_editable), kBlockedKey, GINT_TO_POINTER(1));
}

BlockDigitsFilter::~BlockDigitsFilter() {
    g_object_set_data(G_OBJECT(m_editable), kBlockedKey, nullptr);
}

}  // namespace heightconv::dialogkit
