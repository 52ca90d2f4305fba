// The Win32 backend in the test process itself, on a dialog resource of its
// own (backend_test_dialogs.rc): a host whose handlers each test sets, and a
// way to act once the dialog is on screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "heightconv/dialogkit/win32/win32_backend.h"
#include "heightconv/dialogkit/win32/win32_dialog_window.h"

namespace heightconv::dialogkit::testing {

inline constexpr int kTestDialog = 100;
inline constexpr int kEdit = 1001;
inline constexpr int kStatic = 1002;
inline constexpr UINT kStep = WM_APP + 1;  // posted by a test to act once the dialog runs
// A system-menu command of the test's own; the framework gives it no meaning.
inline constexpr UINT kMenuCommand = 0x0010;

inline const DialogTemplate kTemplate{
    kTestDialog, true, "Backend test", 120, 60, "MS Sans Serif", 8, 0, 0, {}};

// A host whose handlers are set per test; unhandled messages get the default
// processing, as in the dialog classes.
class ScriptedHost : public DialogHost {
  public:
    using Handler = std::function<bool(DialogWindow&, WPARAM, LPARAM, LRESULT&)>;

    std::map<UINT, Handler> handlers;
    std::vector<DialogWindow*> attached;
    DialogWindow* window = nullptr;

    void AttachWindow(DialogWindow* w) override {
        window = w;
        attached.push_back(w);
    }
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        auto found = handlers.find(message);
        return found != handlers.end() && window != nullptr &&
               found->second(*window, wParam, lParam, result);
    }
};

inline HWND HandleOf(DialogWindow& window) {
    return static_cast<Win32DialogWindow&>(window).Handle();
}

inline Win32UiBackend& Backend() {
    static Win32UiBackend backend(::GetModuleHandleA(nullptr));
    return backend;
}

// Runs the test dialog with `step` acting once it is on screen.
inline void RunWithStep(const std::function<void(DialogWindow&, HWND)>& step) {
    ScriptedHost host;
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        step(w, HandleOf(w));
        w.EndDialog(IDOK);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
}

}  // namespace heightconv::dialogkit::testing
