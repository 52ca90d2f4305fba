#include "heightconv/dialogkit/gtk/gtk_backend.h"

#include <cstdio>

#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"
#include "heightconv/dialogkit/gtk/gtk_file_chooser.h"
#include "heightconv/dialogkit/gtk/gtk_file_drop.h"
#include "heightconv/dialogkit/gtk/gtk_profile.h"
#include "heightconv/dialogkit/platform_backend.h"

namespace heightconv::dialogkit {

GtkUiBackend::GtkUiBackend() { InstallDialogStyle(); }

INT_PTR GtkUiBackend::RunModalDialog(const DialogTemplate& dialog, DialogHost& host) {
    GtkDialogWindow window(dialog, host, ActiveWindow());
    m_modalStack.push_back(&window);
    const int result = window.Run();
    m_modalStack.pop_back();
    host.AttachWindow(nullptr);
    return result;
}

bool GtkUiBackend::RunFileDialog(const FileDialogRequest& request, std::string& path) {
    return RunGtkFileChooser(request, ActiveWindow(), m_lastFolder, path);
}

HICON GtkUiBackend::LoadIcon(int resourceId) {
    const ResourceTable* resources = CurrentResources();
    return resources ? m_icons.Load(*resources, resourceId) : nullptr;
}

int GtkUiBackend::GetSystemMetrics(int index) const {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

void GtkUiBackend::ShowBusy(bool busy) {
    if (busy == (m_busyGrab != nullptr)) return;
    if (busy) {
        // Input goes to the grab's invisible window, which ignores it.
        m_busyGrab = gtk_invisible_new();
        g_object_ref_sink(m_busyGrab);
        gtk_widget_show(m_busyGrab);
        gtk_grab_add(m_busyGrab);
    } else {
        // Input given while busy is dropped, not acted on late: whatever the
        // window system queued meanwhile (a click on Convert or Exit) is
        // fetched and handed to the grab before the grab goes. Bounded, in
        // case input keeps coming.
        gdk_display_sync(gdk_display_get_default());
        const gint64 deadline = g_get_monotonic_time() + 200 * G_TIME_SPAN_MILLISECOND;
        while (gtk_events_pending() && g_get_monotonic_time() < deadline) {
            gtk_main_iteration_do(FALSE);
        }
        gtk_grab_remove(m_busyGrab);
        gtk_widget_destroy(m_busyGrab);
        g_object_unref(m_busyGrab);
        m_busyGrab = nullptr;
    }
    for (GtkDialogWindow* window : m_modalStack) window->ShowBusyPointer(busy);
}

bool GtkUiBackend::LocalPathOfUri(const std::string& uri, std::string& path) {
    return LocalPathOfFileUri(uri.c_str(), path);
}

bool GtkUiBackend::ReadProfileString(const std::string& app, const std::string& section,
                                     const std::string& entry, std::string& value) {
    return ReadKeyFileString(app, section, entry, value);
}

bool GtkUiBackend::WriteProfileString(const std::string& app, const std::string& section,
                                      const std::string& entry, const std::string& value) {
    return WriteKeyFileString(app, section, entry, value);
}

GtkWindow* GtkUiBackend::ActiveWindow() const {
    return m_modalStack.empty() ? nullptr : m_modalStack.back()->Window();
}

void InstallDialogStyle() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    // Only the windows built from dialog templates: Liberation Sans 8
    // measures 6 x 13 base units, like the templates' own font, and the
    // default theme's minimum sizes would not fit their rectangles. The file
    // choosers and message dialogs keep the desktop's font and sizes.
    static const char kCss[] =
        ".dialog-template, .dialog-template * {"
        " font-family: \"Liberation Sans\"; font-size: 8pt; }\n"
        ".dialog-template entry { min-height: 0; padding: 0 3px; }\n"
        ".dialog-template button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
        // Sunken in the theme's own colours: the inset style shades the
        // border colour darker above and left, lighter below and right.
        ".dialog-template label.sunken { border: 1px inset @borders; padding: 1px 2px; }\n"
        // A read-only edit as Windows draws one: a shade of the window's
        // background rather than the field's (a tenth of the text colour
        // mixed in, so that it stands out in high-contrast themes too, whose
        // window and field backgrounds are both white), and no caret; its text
        // stays selectable. Without a caret the focus needs a mark of its own:
        // a ring in the theme's selection colour inside the border.
        ".dialog-template entry.read-only {"
        " background-color: mix(@theme_bg_color, @theme_fg_color, 0.1);"
        " background-image: none; caret-color: transparent; }\n"
        ".dialog-template entry.read-only:focus {"
        " box-shadow: inset 0 0 0 2px @theme_selected_bg_color; }\n";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                              GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

std::unique_ptr<GtkUiBackend> CreateGtkBackend(int& argc, char**& argv) {
    if (!gtk_init_check(&argc, &argv)) return nullptr;
    return std::make_unique<GtkUiBackend>();
}

std::unique_ptr<UiBackend> CreatePlatformBackend(int& argc, char**& argv) {
    std::unique_ptr<GtkUiBackend> backend = CreateGtkBackend(argc, argv);
    if (!backend) std::fprintf(stderr, "Cannot open a display; set DISPLAY to run the dialog.\n");
    return backend;
}

}  // namespace heightconv::dialogkit
