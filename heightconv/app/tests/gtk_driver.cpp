/*
 * Drives GTK windows from a test in the same process by turning the main loop, on which the waits
 * here rest. WhileModal sets a timer and then runs the step that opens a window; the timer
 * searches the mapped top-level windows and calls the test's handler from inside whichever loop is
 * running. Handlers reach controls by widget name and act on them through clicks and key events.
 * Screenshots wait for a redraw first. Watchdog uses a thread of its own, so it works even when
 * the main loop is stuck.
 */
#include "heightconv/app/tests/gtk_driver.h"

#include <cstdio>
#include <cstdlib>

namespace heightconv::testing {

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    // Milliseconds become microseconds, the unit of the monotonic clock, and the cast comes first
    // so that the product is formed in 64 bits: 5000 gives 5,000,000.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        if (!gtk_main_iteration_do(FALSE)) g_usleep(2000);
    }
    return true;
}

// Handles what is ready now and returns; unlike PumpUntil it does not wait for anything due later,
// such as a timer.
void PumpPending() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

WindowMatch Titled(const std::string& title) {
    return [title](GtkWindow* window) {
        const char* current = gtk_window_get_title(window);
        return current != nullptr && title == current;
    };
}

WindowMatch FileChooser() {
    return [](GtkWindow* window) { return GTK_IS_FILE_CHOOSER_DIALOG(window) != 0; };
}

WindowMatch MessageDialog() {
    return [](GtkWindow* window) { return GTK_IS_MESSAGE_DIALOG(window) != 0; };
}

GtkWindow* FindWindow(const WindowMatch& match) {
    GtkWindow* found = nullptr;
    // The list holds no references to the windows, so a matcher must not destroy any while it is
    // walked.
    GList* windows = gtk_window_list_toplevels();
    for (GList* node = windows; node != nullptr && found == nullptr; node = node->next) {
        GtkWindow* window = GTK_WINDOW(node->data);
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) && match(window)) found = window;
    }
    g_list_free(windows);
    return found;
}

namespace {

struct PendingModal {
    WindowMatch match;
    std::function<void(GtkWindow*)> handle;
    gint64 deadline;
    bool handled = false;
    bool timedOut = false;
};

gboolean PollForModal(gpointer data) {
    auto* pending = static_cast<PendingModal*>(data);
    GtkWindow* window = FindWindow(pending->match);
    if (window == nullptr) {
        if (g_get_monotonic_time() < pending->deadline) return G_SOURCE_CONTINUE;
        pending->timedOut = true;
        return G_SOURCE_REMOVE;
    }
    // Set before the handler runs, so it means that the window was found, not that the handler has
    // finished. GLib does not dispatch a source again from inside its own callback, so the loops a
    // handler turns do not re-enter this function.
    pending->handled = true;
    PumpPending();  // let the window finish its first layout
    pending->handle(window);
    return G_SOURCE_REMOVE;
}

}  // namespace

bool WhileModal(const WindowMatch& match, const std::function<void(GtkWindow*)>& handle,
                const std::function<void()>& opens, int timeoutMs) {
    PendingModal pending{match, handle,
                         g_get_monotonic_time() + static_cast<gint64>(timeoutMs) * 1000};
    const guint source = g_timeout_add(10, PollForModal, &pending);
    opens();
    // Some windows open after `opens` has returned (the replace prompt waits
    // for a file query), so wait for them here. The source removes itself
    // once it has run its handler or given up.
    PumpUntil([&] { return pending.handled || pending.timedOut; }, timeoutMs);
    // The source points at `pending` on this stack frame and must not outlive it. One that has
    // already removed itself is left alone, since its id is no longer valid.
    if (!pending.handled && !pending.timedOut) g_source_remove(source);
    return pending.handled;
}

GtkWidget* FindByName(GtkWidget* root, const std::string& name) {
    if (root == nullptr) return nullptr;
    // For a widget that was never named GTK returns its type name, such as "GtkLabel", so such a
    // name would match the first unnamed label.
    const char* own = gtk_widget_get_name(root);
    if (own != nullptr && name == own) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    struct Search {
        const std::string& name;
        GtkWidget* found;
    } search{name, nullptr};
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer data) {
            auto* s = static_cast<Search*>(data);
            if (s->found == nullptr) s->found = FindByName(child, s->name);
        },
        &search);
    return search.found;
}

GtkWidget* Item(GtkWindow* window, int id) {
    return FindByName(GTK_WIDGET(window), "item" + std::to_string(id));
}

std::string FileUri(const std::filesystem::path& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

std::string CurrentFolder(GtkWindow* chooser) {
    gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    std::string result = folder ? folder : "";
    g_free(folder);
    return result;
}

std::string TextOf(GtkWidget* widget) {
    const char* text = nullptr;
    if (GTK_IS_ENTRY(widget)) text = gtk_entry_get_text(GTK_ENTRY(widget));
    if (GTK_IS_LABEL(widget)) text = gtk_label_get_text(GTK_LABEL(widget));
    if (GTK_IS_BUTTON(widget)) text = gtk_button_get_label(GTK_BUTTON(widget));
    return text ? text : "";
}

void Click(GtkWidget* button) {
    if (button != nullptr) gtk_button_clicked(GTK_BUTTON(button));
}

void Respond(GtkWindow* dialog, int response) {
    // Without a button for `response` the lookup gives null, and Click then does nothing.
    Click(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response));
}

void PressKey(GtkWindow* window, guint keyval) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event owns a reference to its window, which gdk_event_free drops; without the extra one
    // here the widget would lose its own.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
    event->key.keyval = keyval;
    // Key bindings (Return in an entry) match on the key, not the symbol.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gtk_widget_get_display(GTK_WIDGET(window))), keyval, &keys,
            &count) &&
        count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(
                                    gtk_widget_get_display(GTK_WIDGET(window)))));
    gtk_widget_event(GTK_WIDGET(window), event);
    gdk_event_free(event);
}

bool SaveScreenshot(GtkWindow* window, const std::string& path) {
    GtkWidget* widget = GTK_WIDGET(window);
    WaitForRedraw(widget);
    cairo_surface_t* surface = DrawnImage(widget);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

cairo_surface_t* DrawnImage(GtkWidget* widget) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(widget),
                                   gtk_widget_get_allocated_height(widget));
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

void WaitForRedraw(GtkWidget* widget) {
    // Layout and styles run on frame clock ticks, not as pending events: wait
    // until the window has been drawn once more, which comes after the
    // layout of a text or the state of a widget changed just now.
    bool drawn = false;
    const gulong handler = g_signal_connect(
        widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            // FALSE lets the emission go on, so the widget still draws itself.
            return FALSE;
        }),
        &drawn);
    gtk_widget_queue_draw(widget);
    PumpUntil([&] { return drawn; }, 2000);
    // The handler writes to the local `drawn`, so it has to go before this function returns, also
    // when the two seconds ran out without a draw.
    g_signal_handler_disconnect(widget, handler);
    PumpPending();
}

Watchdog::Watchdog(std::chrono::seconds limit, std::string what) {
    m_thread = std::thread([this, limit, what = std::move(what)] {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            // _Exit runs no destructors or exit handlers, which could block on the stuck test; it
            // need not flush streams either, hence the fflush before it.
            std::_Exit(3);
        }
    });
}

Watchdog::~Watchdog() {
    {
        // Setting the flag under the lock keeps the notification from falling between the thread's
        // check and its wait. The lock is released before the join, because the thread needs the
        // mutex to wake up.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
}

}  // namespace heightconv::testing
