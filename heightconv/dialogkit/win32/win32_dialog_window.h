// One dialog on screen, made by the dialog manager from the dialog resource of
// the same id; the dialog procedure hands every message to the host first.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

class Win32DialogWindow : public DialogWindow {
  public:
    // `controls` are the template's, in the order the dialog resource has them.
    Win32DialogWindow(DialogHost& host, std::span<const ControlTemplate> controls)
        : m_host(host), m_controls(controls) {}
    Win32DialogWindow(const Win32DialogWindow&) = delete;
    Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

    // Runs dialog resource `templateId` of `instance` modally over `owner`;
    // the value given to EndDialog, or -1 when the dialog could not be made.
    INT_PTR Run(HINSTANCE instance, int templateId, HWND owner);
    HWND Handle() const { return m_hwnd; }

    bool HasItem(int id) const override;
    bool SetItemText(int id, const std::string& text) override;
    bool GetItemText(int id, std::string& text) const override;
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void EndDialog(int result) override;
    bool HasSystemMenu() const override;
    bool AppendSystemMenu(UINT flags, UINT_PTR id, const std::string& text) override;
    bool IsIconic() const override;
    RECT GetClientRect() const override;
    std::unique_ptr<PaintSurface> BeginPaint() override;
    bool SetItemSelection(int id, int start, int end) override;
    bool AcceptDroppedFiles(bool accept) override;
    bool SetItemTooltip(int id, const std::string& text) override;
    void UpdateNow() override;

  private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void CentreUnlessMoved(const RECT& placed);

    DialogHost& m_host;
    std::span<const ControlTemplate> m_controls;
    HWND m_hwnd = nullptr;
    bool m_centre = false;
};

}  // namespace heightconv::dialogkit
