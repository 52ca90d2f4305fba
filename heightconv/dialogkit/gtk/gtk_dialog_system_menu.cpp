// The system menu of a GTK dialog: the header bar's primary menu.
#include <string>

#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"
#include "heightconv/dialogkit/gtk/gtk_mnemonic.h"

namespace heightconv::dialogkit {

bool GtkDialogWindow::HasSystemMenu() const { return (m_template.style & WS_SYSMENU) != 0; }

bool GtkDialogWindow::AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) {
    if (!HasSystemMenu()) return false;
    // The system menu becomes the header bar's primary menu; a separator
    // starts a new section of it.
    if (m_menu == nullptr) {
        m_menu = g_menu_new();
        m_menuSection = g_menu_new();
        g_menu_append_section(m_menu, nullptr, G_MENU_MODEL(m_menuSection));
        // The menu holds its own reference, so m_menuSection is a borrowed pointer that stays
        // valid as long as m_menu does.
        g_object_unref(m_menuSection);
    }
    if (flags & MF_SEPARATOR) {
        // A separator with nothing before it in the current section adds none, so leading or
        // repeated separators leave no empty sections.
        if (g_menu_model_get_n_items(G_MENU_MODEL(m_menuSection)) > 0) {
            m_menuSection = g_menu_new();
            g_menu_append_section(m_menu, nullptr, G_MENU_MODEL(m_menuSection));
            g_object_unref(m_menuSection);
        }
        return true;
    }
    GMenuItem* item = g_menu_item_new(ToGtkMnemonic(text).c_str(), nullptr);
    // The name joins the "win" group and the "syscommand" action from the constructor. The target
    // must be a uint32, the parameter type declared there, or GTK would not activate the item.
    g_menu_item_set_action_and_target_value(item, "win.syscommand",
                                            g_variant_new_uint32(static_cast<guint32>(id)));
    g_menu_append_item(m_menuSection, item);
    g_object_unref(item);
    // Made with the first real item, so separators alone show no button. Later items need no
    // further call, since the button follows changes to the menu model.
    if (m_menuButton == nullptr) {
        m_menuButton = gtk_menu_button_new();
        gtk_widget_set_name(m_menuButton, "system-menu");
        gtk_button_set_image(
            GTK_BUTTON(m_menuButton),
            gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU));
        gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(m_menuButton), G_MENU_MODEL(m_menu));
        gtk_widget_set_can_focus(m_menuButton, FALSE);
        // An icon alone does not say what the button is for.
        gtk_widget_set_tooltip_text(m_menuButton, "Menu");
        gtk_header_bar_pack_end(GTK_HEADER_BAR(m_headerBar), m_menuButton);
        gtk_widget_show_all(m_menuButton);
    }
    return true;
}

void GtkDialogWindow::OnSysCommandAction(GSimpleAction*, GVariant* parameter, gpointer self) {
    // The item's id arrives as wParam: choosing an item added with id 16 sends WM_SYSCOMMAND with
    // 16, to the host first.
    static_cast<GtkDialogWindow*>(self)->SendMessage(WM_SYSCOMMAND, g_variant_get_uint32(parameter),
                                                     0);
}

}  // namespace heightconv::dialogkit
