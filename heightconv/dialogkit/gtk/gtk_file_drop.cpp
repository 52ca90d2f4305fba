/*
 * Turns a drop of URIs on a widget into a WM_DROPFILES message. SetFileDropTarget registers the
 * widget and connects OnDragDataReceived, which reduces the list to local paths through
 * LocalPathsOfUris and sends them to the DialogWindow, unless none is left.
 */
#include "heightconv/dialogkit/gtk/gtk_file_drop.h"

namespace heightconv::dialogkit {
namespace {

void OnDragDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                        guint, guint time, gpointer target) {
    gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
    const DroppedFiles files{LocalPathsOfUris(uris)};
    g_strfreev(uris);
    if (context != nullptr) gtk_drag_finish(context, !files.paths.empty(), FALSE, time);
    if (files.paths.empty()) return;
    // The message carries a pointer to a local variable, so a handler must copy the paths it wants
    // to keep after it returns.
    static_cast<DialogWindow*>(target)->SendMessage(WM_DROPFILES, reinterpret_cast<WPARAM>(&files),
                                                    0);
}

}  // namespace

bool LocalPathOfFileUri(const char* uri, std::string& path) {
    gchar* host = nullptr;
    gchar* local = g_filename_from_uri(uri, &host, nullptr);
    // GLib hands the host back beside the path and takes any: only this
    // machine's names are this machine's files.
    const bool here = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0 ||
                      g_ascii_strcasecmp(host, g_get_host_name()) == 0;
    // `path` changes only on success. A failed conversion leaves `local` null, which g_free
    // accepts.
    const bool taken = local != nullptr && here;
    if (taken) path = local;
    g_free(local);
    g_free(host);
    return taken;
}

std::vector<std::string> LocalPathsOfUris(const gchar* const* uris) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; uris != nullptr && uris[i] != nullptr; ++i) {
        std::string path;
        if (LocalPathOfFileUri(uris[i], path)) paths.push_back(std::move(path));
    }
    return paths;
}

void SetFileDropTarget(GtkWidget* widget, const std::vector<GtkWidget*>& entries, bool accept,
                       DialogWindow& window) {
    // Disconnecting first keeps repeated calls from stacking handlers, which would deliver one
    // drop several times.
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&OnDragDataReceived),
                                         &window);
    if (!accept) {
        gtk_drag_dest_unset(widget);
        return;
    }
    for (GtkWidget* entry : entries) gtk_drag_dest_unset(entry);
    // The target list starts empty; the next call fills it with the URI types.
    gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(OnDragDataReceived), &window);
}

}  // namespace heightconv::dialogkit
