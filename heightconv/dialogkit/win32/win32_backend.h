// The Win32 window system: dialogs from the program's own dialog resources,
// the common file dialogs and the system's icons and metrics.
#pragma once

#include <string>
#include <vector>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

class Win32DialogWindow;

class Win32UiBackend : public UiBackend {
  public:
    // `instance` holds the dialog, string and icon resources.
    explicit Win32UiBackend(HINSTANCE instance);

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
    HWND ActiveWindow() const;

    HINSTANCE m_instance;
    std::vector<Win32DialogWindow*> m_modalStack;
    HCURSOR m_cursorBeforeBusy = nullptr;
};

}  // namespace heightconv::dialogkit
