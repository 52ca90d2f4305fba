// The GTK 3 window system.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "heightconv/dialogkit/backend.h"
#include "heightconv/dialogkit/gtk/gtk_icons.h"

namespace heightconv::dialogkit {

class GtkDialogWindow;

class GtkUiBackend : public UiBackend {
  public:
    // Call only after GTK has been initialised.
    GtkUiBackend();

    INT_PTR RunModalDialog(const DialogTemplate& dialog, DialogHost& host) override;
    bool RunFileDialog(const FileDialogRequest& request, std::string& path) override;
    HICON LoadIcon(int resourceId) override;
    int GetSystemMetrics(int index) const override;
    void ShowBusy(bool busy) override;
    bool LocalPathOfUri(const std::string& uri, std::string& path) override;
    bool ReadProfileString(const std::string& app, const std::string& section,
                           const std::string& entry, std::string& value) override;
    bool WriteProfileString(const std::string& app, const std::string& section,
                            const std::string& entry, const std::string& value) override;

  private:
    GtkWindow* ActiveWindow() const;

    std::vector<GtkDialogWindow*> m_modalStack;
    GtkIconStore m_icons;
    std::string m_lastFolder;
    // Holds the input grab while busy, so no window takes clicks or keys.
    GtkWidget* m_busyGrab = nullptr;
};

// Initialises GTK and the dialog look; nullptr without a display.
std::unique_ptr<GtkUiBackend> CreateGtkBackend(int& argc, char**& argv);

// One rule set that makes GTK's widgets fit classic dialog-unit rectangles.
void InstallDialogStyle();

}  // namespace heightconv::dialogkit
