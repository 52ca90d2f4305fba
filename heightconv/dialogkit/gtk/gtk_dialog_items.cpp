// The controls of a GTK dialog by template id, and their texts.
#include <string>
#include <utility>
#include <vector>

#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"
#include "heightconv/dialogkit/gtk/gtk_digits_filter.h"
#include "heightconv/dialogkit/gtk/gtk_file_drop.h"
#include "heightconv/dialogkit/gtk/gtk_mnemonic.h"

namespace heightconv::dialogkit {

GtkWidget* GtkDialogWindow::FindItem(int id) const {
    const Item* item = FindItemRecord(id);
    return item ? item->widget : nullptr;
}

const GtkDialogWindow::Item* GtkDialogWindow::FindItemRecord(int id) const {
    if (id == -1) return nullptr;  // unnamed statics cannot be addressed
    for (const Item& item : m_items) {
        if (item.control->id == id) return &item;
    }
    return nullptr;
}

GtkDialogWindow::Item* GtkDialogWindow::FindItemRecord(int id) {
    return const_cast<Item*>(std::as_const(*this).FindItemRecord(id));
}

bool GtkDialogWindow::HasItem(int id) const { return FindItem(id) != nullptr; }

bool GtkDialogWindow::SetItemText(int id, const std::string& text) {
    Item* item = FindItemRecord(id);
    if (item == nullptr) return false;
    GtkWidget* widget = item->widget;
    // GTK shows only UTF-8; a file name in another encoding is shown with
    // replacement characters but handed back byte for byte.
    std::string shown = text;
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        shown = valid;
        g_free(valid);
    }
    if (GTK_IS_ENTRY(widget)) {
        // Program-set text bypasses the digits filter, as it does on Windows.
        BlockDigitsFilter block(GTK_EDITABLE(widget));
        gtk_entry_set_text(GTK_ENTRY(widget), shown.c_str());
    } else if (GTK_IS_LABEL(widget)) {
        gtk_label_set_text(GTK_LABEL(widget), shown.c_str());
    } else if (GTK_IS_FRAME(widget)) {
        gtk_frame_set_label(GTK_FRAME(widget), shown.c_str());
    } else if (GTK_IS_BUTTON(widget)) {
        gtk_button_set_label(GTK_BUTTON(widget), ToGtkMnemonic(shown).c_str());
    } else {
        return false;
    }
    item->setText.clear();
    GetItemText(id, item->shownText);  // as the widget reads it back
    item->setText = text;
    return true;
}

bool GtkDialogWindow::SetItemTooltip(int id, const std::string& text) {
    GtkWidget* widget = FindItem(id);
    if (widget == nullptr) return false;
    // Shown as GTK shows any text: invalid UTF-8 with replacement characters.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : valid);
    g_free(valid);
    return true;
}

bool GtkDialogWindow::SetItemSelection(int id, int start, int end) {
    GtkWidget* widget = FindItem(id);
    if (widget == nullptr || !GTK_IS_ENTRY(widget)) return false;
    // GTK takes a negative position as the end and scrolls the entry so
    // that the cursor, at `end`, shows.
    gtk_editable_select_region(GTK_EDITABLE(widget), start, end);
    return true;
}

bool GtkDialogWindow::AcceptDroppedFiles(bool accept) {
    std::vector<GtkWidget*> entries;
    for (const Item& item : m_items) {
        if (GTK_IS_ENTRY(item.widget)) entries.push_back(item.widget);
    }
    SetFileDropTarget(m_window, entries, accept, *this);
    return true;
}

bool GtkDialogWindow::GetItemText(int id, std::string& text) const {
    const Item* item = FindItemRecord(id);
    if (item == nullptr) return false;
    GtkWidget* widget = item->widget;
    const char* value = nullptr;
    if (GTK_IS_ENTRY(widget)) {
        value = gtk_entry_get_text(GTK_ENTRY(widget));
    } else if (GTK_IS_LABEL(widget)) {
        value = gtk_label_get_text(GTK_LABEL(widget));
    } else if (GTK_IS_FRAME(widget)) {
        value = gtk_frame_get_label(GTK_FRAME(widget));
    } else if (GTK_IS_BUTTON(widget)) {
        value = gtk_button_get_label(GTK_BUTTON(widget));
    }
    text = value ? value : "";
    // Unchanged since the program set it: give back exactly what was set.
    if (text == item->shownText && !item->setText.empty()) text = item->setText;
    return true;
}

}  // namespace heightconv::dialogkit
