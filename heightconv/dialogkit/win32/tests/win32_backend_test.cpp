// The Win32 backend in the process itself, on a dialog resource of its own:
// what the dialog classes rely on when they talk to a real dialog.
#include "heightconv/dialogkit/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "heightconv/dialogkit/win32/win32_dialog_window.h"
#include "heightconv/dialogkit/win32/win32_file_dialog.h"

namespace heightconv::dialogkit::win32_test {
namespace {

constexpr int kTestDialog = 100;
constexpr int kEdit = 1001;
constexpr UINT kStep = WM_APP + 1;  // posted by a test to act once the dialog runs
// A system-menu command of the test's own; the framework gives it no meaning.
constexpr UINT kMenuCommand = 0x0010;

const DialogTemplate kTemplate{kTestDialog, true, "Backend test", 120, 60, "MS Sans Serif", 8, 0,
                               0,           {}};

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

HWND HandleOf(DialogWindow& window) { return static_cast<Win32DialogWindow&>(window).Handle(); }

Win32UiBackend& Backend() {
    static Win32UiBackend backend(::GetModuleHandleA(nullptr));
    return backend;
}

TEST(Win32Backend, RunsTheTemplateResourceAndReturnsTheEndDialogValue) {
    ScriptedHost host;
    HWND dialog = nullptr;
    std::string edited;
    std::string menuEntry;
    LRESULT answered = 0;
    HICON dragIcon = nullptr;
    HICON shownIcon = nullptr;
    const HICON icon = ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512));  // IDI_APPLICATION
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT& result) {
        EXPECT_TRUE(w.HasItem(kEdit));
        EXPECT_FALSE(w.HasItem(4242));
        EXPECT_TRUE(w.SetItemText(kEdit, "typed"));
        EXPECT_TRUE(w.GetItemText(kEdit, edited));
        EXPECT_TRUE(w.HasSystemMenu());
        EXPECT_TRUE(w.AppendSystemMenu(MF_SEPARATOR, 0, ""));
        EXPECT_TRUE(w.AppendSystemMenu(MF_STRING, kMenuCommand, "&About"));
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        result = TRUE;
        return true;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        dialog = HandleOf(w);
        char text[32] = {};
        ::GetMenuStringA(::GetSystemMenu(dialog, FALSE), kMenuCommand, text, sizeof text,
                         MF_BYCOMMAND);
        menuEntry = text;
        // Unhandled: the system's default processing keeps the icon.
        w.SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        shownIcon = reinterpret_cast<HICON>(::SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
        // Handled: the host's answer comes back, whichever way the system
        // passes it on.
        answered = w.SendMessage(WM_APP + 2, 0, 0);
        dragIcon = reinterpret_cast<HICON>(w.SendMessage(WM_QUERYDRAGICON, 0, 0));
        w.EndDialog(7);
        return true;
    };
    host.handlers[WM_APP + 2] = [](DialogWindow&, WPARAM, LPARAM, LRESULT& result) {
        result = 42;
        return true;
    };
    host.handlers[WM_QUERYDRAGICON] = [&](DialogWindow&, WPARAM, LPARAM, LRESULT& result) {
        result = reinterpret_cast<LRESULT>(icon);
        return true;
    };

    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), 7);
    EXPECT_EQ(edited, "typed");
    EXPECT_EQ(menuEntry, "&About");
    EXPECT_EQ(shownIcon, icon);
    EXPECT_EQ(answered, 42);
    EXPECT_EQ(dragIcon, icon);
    ASSERT_EQ(host.attached.size(), 2u);
    EXPECT_NE(host.attached[0], nullptr);
    EXPECT_EQ(host.attached[1], nullptr);
    EXPECT_FALSE(::IsWindow(dialog));
}

TEST(Win32Backend, ANestedDialogIsOwnedByTheRunningOneWhichWaits) {
    ScriptedHost outer, inner;
    HWND outerWindow = nullptr;
    HWND innerOwner = nullptr;
    bool outerEnabled = true;
    outer.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    outer.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        outerWindow = HandleOf(w);
        EXPECT_EQ(Backend().RunModalDialog(kTemplate, inner), 3);
        w.EndDialog(IDOK);
        return true;
    };
    inner.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    inner.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        innerOwner = ::GetWindow(HandleOf(w), GW_OWNER);
        outerEnabled = ::IsWindowEnabled(outerWindow) != FALSE;
        w.EndDialog(3);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, outer), IDOK);
    EXPECT_EQ(innerOwner, outerWindow);
    EXPECT_FALSE(outerEnabled);
}

TEST(Win32Backend, PaintsThroughTheSurfaceAndMeasuresTheClientArea) {
    ScriptedHost host;
    bool painted = false;
    RECT client{};
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        client = w.GetClientRect();
        EXPECT_FALSE(w.IsIconic());
        ::RedrawWindow(HandleOf(w), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        w.EndDialog(IDOK);
        return true;
    };
    host.handlers[WM_PAINT] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        std::unique_ptr<PaintSurface> surface = w.BeginPaint();
        painted = surface->Handle() != nullptr &&
                  surface->DrawIcon(0, 0, ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512)));
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    EXPECT_TRUE(painted);
    // 120 x 60 dialog units in MS Sans Serif 8 (6 x 13 base units).
    EXPECT_EQ(client.right - client.left, 180);
    EXPECT_EQ(client.bottom - client.top, 98);
}

TEST(Win32Backend, MissingResourcesAreReportedNotShown) {
    ScriptedHost host;
    DialogTemplate missing = kTemplate;
    missing.id = 999;
    EXPECT_EQ(Backend().RunModalDialog(missing, host), -1);
    EXPECT_EQ(Backend().LoadIcon(999), nullptr);
}

TEST(Win32FileDialog, FilterListIsPairsOfZeroTerminatedStrings) {
    using namespace std::string_literals;
    EXPECT_EQ(CommonDialogFilter({}), "");
    EXPECT_EQ(CommonDialogFilter({{"RAW Files (*.raw)", {"*.raw"}}, {"All Files (*.*)", {"*.*"}}}),
              "RAW Files (*.raw)\0*.raw\0All Files (*.*)\0*.*\0\0"s);
    EXPECT_EQ(CommonDialogFilter({{"Images", {"*.tga", "*.raw"}}}), "Images\0*.tga;*.raw\0\0"s);
}

}  // namespace
}  // namespace heightconv::dialogkit::win32_test
