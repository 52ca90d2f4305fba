#include "heightconv/dialogkit/gtk/gtk_backend.h"

#include <cstdio>

#include "heightconv/dialogkit/framework_state.h"
#include "heightconv/dialogkit/gtk/gtk_dialog_window.h"
#include "heightconv/dialogkit/gtk/gtk_file_chooser.h"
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
    // Liberation Sans 8 measures 6 x 13 base units, like the templates' own
    // font; the default theme's minimum sizes would not fit the rectangles.
    static const char kCss[] =
        "* { font-family: \"Liberation Sans\"; font-size: 8pt; }\n"
        "entry { min-height: 0; padding: 0 3px; }\n"
        "button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
        "label.sunken { border: 1px solid; border-color: #808080 #ffffff #ffffff #808080;"
        " padding: 1px 2px; }\n"
        // A read-only edit as Windows draws one: the background of a disabled
        // control, no caret, no focus highlight; its text stays selectable.
        "entry.read-only, entry.read-only:focus { background-color: @insensitive_bg_color;"
        " caret-color: transparent; box-shadow: none; border-color: @borders; }\n";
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
