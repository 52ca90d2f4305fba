/*
 * Runs a dialog template as a GTK window that behaves like a Win32 dialog. The constructor builds
 * the widgets, and Run sends WM_INITDIALOG and then turns the GTK main loop until EndDialog sets
 * m_ended. GTK signals reach static handlers that translate them into WM_COMMAND, WM_SYSCOMMAND or
 * WM_PAINT and pass them to SendMessage, which asks the host first and falls back to default
 * processing. m_items ties each widget to its template entry, in template order, and focus,
 * default button and click lookups rely on it.
 */
#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"

#include <gdk/gdkkeysyms.h>

#include "heightconv/dialogkit/default_processing.h"
#include "heightconv/dialogkit/dialog_units.h"
#include "heightconv/dialogkit/gtk/gtk_base_units.h"
#include "heightconv/dialogkit/gtk/gtk_control_builders.h"
#include "heightconv/dialogkit/gtk/gtk_field_labels.h"

namespace heightconv::dialogkit {
namespace {

// Borrows the cairo context of the draw signal in progress, so it must not be kept beyond the
// WM_PAINT that asked for it. With a null context DrawIcon draws nothing and returns false.
class CairoPaintSurface : public PaintSurface {
  public:
    explicit CairoPaintSurface(cairo_t* cr) : m_cr(cr) {}
    HDC Handle() const override { return reinterpret_cast<HDC>(m_cr); }
    bool DrawIcon(int x, int y, HICON icon) override {
        GdkPixbuf* image = GtkIconStore::Image(icon, kDialogIconSize);
        if (m_cr == nullptr || image == nullptr) return false;
        gdk_cairo_set_source_pixbuf(m_cr, image, x, y);
        cairo_paint(m_cr);
        return true;
    }

  private:
    cairo_t* m_cr;
};

// Gives widgets a name that style rules can select: id 5 becomes "item5". Controls that share an
// id, such as unnamed statics with -1, share the name too.
std::string ItemName(int id) { return "item" + std::to_string(id); }

// Templates are laid out left to right in every locale; a right-to-left
// locale would otherwise mirror the header bar and the texts but not the
// rectangles. Each widget takes its direction alone, so all are set,
// internal children (a button's label, the header bar's boxes) included.
void KeepLeftToRight(GtkWidget* widget) {
    gtk_widget_set_direction(widget, GTK_TEXT_DIR_LTR);
    if (!GTK_IS_CONTAINER(widget)) return;
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer) { KeepLeftToRight(child); }, nullptr);
}

}  // namespace

GtkDialogWindow::GtkDialogWindow(const DialogTemplate& dialog, DialogHost& host, GtkWindow* owner)
    : m_template(dialog), m_host(host) {
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK keeps a reference of its own to a toplevel window. This second one keeps m_window a
    // valid object until the destructor releases it, even once the window has been destroyed.
    g_object_ref_sink(m_window);
    // The dialog style applies to this window and everything in it.
    gtk_style_context_add_class(gtk_widget_get_style_context(m_window), kDialogTemplateClass);
    gtk_window_set_title(GTK_WINDOW(m_window), dialog.caption);
    gtk_window_set_resizable(GTK_WINDOW(m_window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
    // The templates place every dialog at the origin, which the framework
    // reads as "centre it": over its owner, or over the screen without one.
    if (owner != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(m_window), owner);
        gtk_window_set_modal(GTK_WINDOW(m_window), TRUE);
        gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(m_window), GTK_WIN_POS_CENTER);
    }

    // Without a window manager (and under client-side decorations anyway) the
    // header bar is what shows the caption and the close box.
    m_headerBar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(m_headerBar), dialog.caption);
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_headerBar),
                                         (dialog.style & WS_SYSMENU) != 0);
    // Fixes the layout to a close button on the right, whatever the desktop's setting, which could
    // add other buttons.
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(m_headerBar), ":close");
    gtk_window_set_titlebar(GTK_WINDOW(m_window), m_headerBar);

    m_actions = g_simple_action_group_new();
    GSimpleAction* sysCommand = g_simple_action_new("syscommand", G_VARIANT_TYPE_UINT32);
    g_signal_connect(sysCommand, "activate", G_CALLBACK(OnSysCommandAction), this);
    g_action_map_add_action(G_ACTION_MAP(m_actions), G_ACTION(sysCommand));
    g_object_unref(sysCommand);
    gtk_widget_insert_action_group(m_window, "win", G_ACTION_GROUP(m_actions));

    // Must come after the style class is added, so that a font set by the dialog style is the one
    // measured, and before BuildControls, which scales every rectangle by the result.
    m_baseUnits = DialogBaseUnits(dialog, m_window);
    m_fixed = gtk_fixed_new();
    gtk_widget_set_size_request(m_fixed, DialogUnitsToPixelsX(dialog.cx, m_baseUnits),
                                DialogUnitsToPixelsY(dialog.cy, m_baseUnits));
    gtk_container_add(GTK_CONTAINER(m_window), m_fixed);
    BuildControls();

    g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(OnWindowState), this);
    g_signal_connect(m_fixed, "draw", G_CALLBACK(OnDraw), this);
}

GtkDialogWindow::~GtkDialogWindow() {
    // Comes before the destroy so that the window's signals no longer reach an object that is
    // being torn down.
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_widget_destroy(m_window);
    g_object_unref(m_window);
    g_object_unref(m_actions);
    // The sections go with the menu that holds them; m_menuSection has no reference to give back.
    if (m_menu != nullptr) g_object_unref(m_menu);
}

void GtkDialogWindow::BuildControls() {
    GList* tabOrder = nullptr;
    for (const ControlTemplate& control : m_template.controls) {
        GtkWidget* widget = BuildControl(control);
        gtk_widget_set_name(widget, ItemName(control.id).c_str());
        gtk_widget_set_size_request(widget, DialogUnitsToPixelsX(control.cx, m_baseUnits),
                                    DialogUnitsToPixelsY(control.cy, m_baseUnits));
        gtk_fixed_put(GTK_FIXED(m_fixed), widget, DialogUnitsToPixelsX(control.x, m_baseUnits),
                      DialogUnitsToPixelsY(control.y, m_baseUnits));
        // Keeps a pointer into the template, so the template and its control list must outlive
        // this window unchanged.
        m_items.push_back({&control, widget, {}, {}});
        // Controls without WS_TABSTOP stay out of the focus chain, and Tab passes them by.
        if (control.style & WS_TABSTOP) tabOrder = g_list_append(tabOrder, widget);
    }
    std::vector<GtkWidget*> widgets;
    for (const Item& item : m_items) widgets.push_back(item.widget);
    // Both lists run in template order, so the widget at an index belongs to the control at that
    // index.
    LabelFields(m_template.controls, widgets);
    // Tab moves in template order, not in GTK's geometric order.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_container_set_focus_chain(GTK_CONTAINER(m_fixed), tabOrder);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_list_free(tabOrder);
}

GtkWidget* GtkDialogWindow::BuildControl(const ControlTemplate& control) {
    const ControlBuildContext context{GTK_WINDOW(m_window), m_baseUnits,
                                      G_CALLBACK(OnButtonClicked), G_CALLBACK(OnEntryActivate),
                                      this};
    switch (control.controlClass) {
        case ControlClass::Button:
            return BuildButtonControl(control, context);
        case ControlClass::Edit:
            return BuildEditControl(control, context);
        case ControlClass::Static:
            // Statics leave the switch for the builder below, which also gives every path a return
            // value.
            break;
    }
    return BuildStaticControl(control, context);
}

int GtkDialogWindow::Run() {
    // The host needs the window before WM_INITDIALOG, whose handler may already read or set the
    // controls.
    m_host.AttachWindow(this);
    // Follows the WM_INITDIALOG convention: a non-zero result, or no handler at all, lets the
    // dialog focus its first tab stop, while zero says that the handler has placed the focus
    // itself.
    LRESULT focusDefault = 0;
    const bool handled = m_host.HandleMessage(WM_INITDIALOG, 0, 0, focusDefault);
    // A handler may call EndDialog during WM_INITDIALOG; the window is then not shown and its
    // result is returned at once.
    if (!m_ended) {
        gtk_widget_show_all(m_window);
        KeepLeftToRight(m_window);
        if (m_menuButton != nullptr) {
            GtkPopover* menu = gtk_menu_button_get_popover(GTK_MENU_BUTTON(m_menuButton));
            if (menu != nullptr) KeepLeftToRight(GTK_WIDGET(menu));
        }
        // Focus set before the controls are shown does not give Tab its
        // starting point, so it is given once they are.
        if (!handled || focusDefault != 0) FocusFirstTabStop();
        while (!m_ended) gtk_main_iteration();
        gtk_widget_hide(m_window);
    }
    return m_result;
}

void GtkDialogWindow::FocusFirstTabStop() {
    for (const Item& item : m_items) {
        if (item.control->style & WS_TABSTOP) {
            gtk_widget_grab_focus(item.widget);
            return;
        }
    }
}

LRESULT GtkDialogWindow::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // The call is synchronous, and a message the host handles does not reach the default
    // processing.
    if (m_host.HandleMessage(message, wParam, lParam, result)) return result;
    return DefaultProcessing(message, wParam, lParam);
}

LRESULT GtkDialogWindow::DefaultProcessing(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (ApplyCommonDefault(*this, message, wParam, lParam, result)) return result;
    if (message == WM_SETICON) {
        // Any wParam other than ICON_BIG goes to the small slot. The big icon wins when both are
        // set: setting a new small one then stores it but leaves the window's icon as it was.
        HICON& slot = wParam == ICON_BIG ? m_bigIcon : m_smallIcon;
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        GList* images = GtkIconStore::Images(m_bigIcon ? m_bigIcon : m_smallIcon);
        gtk_window_set_icon_list(GTK_WINDOW(m_window), images);
        // Frees the list's cells, not the images they point to.
        g_list_free(images);
        return reinterpret_cast<LRESULT>(previous);
    }
    if (message == WM_SYSCOMMAND) {
        // Win32 reserves the low four bits of a system command, so they are masked off: 0xF023
        // counts as SC_MINIMIZE, 0xF020.
        switch (wParam & 0xFFF0) {
            case SC_MINIMIZE:
                gtk_window_iconify(GTK_WINDOW(m_window));
                break;
            case SC_RESTORE:
                gtk_window_deiconify(GTK_WINDOW(m_window));
                break;
            default:
                break;
        }
    }
    return 0;
}

void GtkDialogWindow::EndDialog(int result) {
    // The first call decides: after EndDialog(1), a later EndDialog(2) changes nothing and Run
    // returns 1.
    if (m_ended) return;
    m_ended = true;
    m_result = result;
    gtk_widget_hide(m_window);
    // Wakes the modal loop even when no further event is pending.
    g_main_context_wakeup(nullptr);
}

void GtkDialogWindow::UpdateNow() {
    // GTK draws from its main loop: run it until the window has drawn itself
    // once more, the windows that just closed are gone and nothing is left
    // to do. Input is refused meanwhile by the busy grab (see ShowBusy).
    if (!gtk_widget_get_mapped(m_window)) return;
    // OnDraw raises m_draws, so a changed value shows that the redraw queued next has happened.
    // Waiting for an empty event queue alone would not do, since the queue can be empty before
    // GTK's next frame is due.
    const int before = m_draws;
    gtk_widget_queue_draw(m_window);
    gdk_display_flush(gtk_widget_get_display(m_window));
    // Half a second at most, because a window that is covered or minimised may get no draw signal
    // at all.
    const gint64 deadline = g_get_monotonic_time() + 500 * G_TIME_SPAN_MILLISECOND;
    while (g_get_monotonic_time() < deadline) {
        const bool pending = gtk_events_pending();
        if (!pending && m_draws != before) break;
        if (pending) {
            // Dispatches whatever is pending, so this class's handlers and the host's can run
            // before UpdateNow returns.
            gtk_main_iteration_do(FALSE);
        } else {
            // Yields for a millisecond while the draw is still to come, instead of spinning.
            g_usleep(1000);
        }
    }
    // Waits until the display server has processed the drawing requests, not merely until they are
    // sent.
    gdk_display_sync(gtk_widget_get_display(m_window));
}

void GtkDialogWindow::ShowBusyPointer(bool busy) {
    GdkWindow* window = gtk_widget_get_window(m_window);
    // A window not yet realised has no GdkWindow to carry a pointer.
    if (window == nullptr) return;
    GdkCursor* cursor =
        busy ? gdk_cursor_new_from_name(gdk_window_get_display(window), "wait") : nullptr;
    // A null cursor restores the default pointer; that is also the outcome if the cursor theme has
    // no "wait". The window takes its own reference, so ours is dropped next.
    gdk_window_set_cursor(window, cursor);
    if (cursor != nullptr) g_object_unref(cursor);
    // Sends the change at once, as the caller may keep the main loop from running for a while.
    gdk_display_flush(gdk_window_get_display(window));
}

RECT GtkDialogWindow::GetClientRect() const {
    // Computed from the template with the same scale as m_fixed, so it leaves out the header bar
    // and is known before the window is shown.
    return RECT{0, 0, DialogUnitsToPixelsX(m_template.cx, m_baseUnits),
                DialogUnitsToPixelsY(m_template.cy, m_baseUnits)};
}

std::unique_ptr<PaintSurface> GtkDialogWindow::BeginPaint() {
    // m_paintContext is set only while OnDraw runs; at other times the surface returned has
    // nothing to draw on.
    return std::make_unique<CairoPaintSurface>(m_paintContext);
}

void GtkDialogWindow::SendCommand(int id) {
    // BN_CLICKED is 0, so wParam equals the id cut to 16 bits: 1 stays 1, and -1 arrives as 65535.
    // lParam carries no control handle.
    SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

int GtkDialogWindow::DefaultCommandId() const {
    // The first default push button in template order wins; a dialog without one answers Enter
    // with IDOK.
    for (const Item& item : m_items) {
        if (IsButtonType(*item.control, BS_DEFPUSHBUTTON)) return item.control->id;
    }
    return IDOK;
}

gboolean GtkDialogWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    // Closing the window takes the path of a system command, so the host can handle or refuse it
    // like any other message.
    static_cast<GtkDialogWindow*>(self)->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;  // the dialog decides whether and when the window goes
}

// Runs before GTK hands the key to the focused widget. Returning TRUE keeps the key from that
// widget, and FALSE lets it through.
gboolean GtkDialogWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* window = static_cast<GtkDialogWindow*>(self);
    // Drops Caps Lock, Num Lock and the like, which would otherwise make the exact comparisons
    // below fail.
    const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    const bool menuOpen = window->m_menuButton != nullptr &&
                          gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window->m_menuButton));
    // The system menu's keys: Alt+Space as on Windows, F10 as on GNOME.
    const bool menuKey = (event->keyval == GDK_KEY_space && modifiers == GDK_MOD1_MASK) ||
                         (event->keyval == GDK_KEY_F10 && modifiers == 0);
    // Once the menu is open its keys are left to GTK, as they are in a dialog that has no menu
    // button.
    if (menuKey && window->m_menuButton != nullptr && !menuOpen) {
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(window->m_menuButton), TRUE);
        return TRUE;
    }
    if (event->keyval == GDK_KEY_F1 && modifiers == 0 && !menuOpen) {
        window->SendCommand(ID_HELP);
        return TRUE;
    }
    if (event->keyval != GDK_KEY_Escape || menuOpen) return FALSE;  // Escape closes a menu first
    window->SendCommand(IDCANCEL);
    return TRUE;
}

gboolean GtkDialogWindow::OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    // Follows what the window system reports, so IsIconic changes when the window does and not
    // when SC_MINIMIZE is asked for.
    static_cast<GtkDialogWindow*>(self)->m_iconic =
        (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

gboolean GtkDialogWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
    auto* window = static_cast<GtkDialogWindow*>(self);
    ++window->m_draws;
    window->m_paintContext = cr;
    window->SendMessage(WM_PAINT, 0, 0);
    // The context belongs to this one draw signal, so no pointer to it may stay behind.
    window->m_paintContext = nullptr;
    return FALSE;  // the controls draw themselves afterwards
}

void GtkDialogWindow::OnButtonClicked(GtkButton* button, gpointer self) {
    auto* window = static_cast<GtkDialogWindow*>(self);
    for (const Item& item : window->m_items) {
        // Matches the widget, not an id, so the click is traced to the right template entry even
        // if ids repeat.
        if (item.widget == GTK_WIDGET(button)) {
            window->SendCommand(item.control->id);
            return;
        }
    }
}

void GtkDialogWindow::OnEntryActivate(GtkEntry*, gpointer self) {
    auto* window = static_cast<GtkDialogWindow*>(self);
    // Enter in an entry sends the default button's command directly, without a "clicked" signal
    // from that button.
    window->SendCommand(window->DefaultCommandId());
}

}  // namespace heightconv::dialogkit
