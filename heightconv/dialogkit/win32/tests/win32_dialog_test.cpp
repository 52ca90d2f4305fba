// Running a dialog resource: messages to the host and back, nesting,
// painting, and what a missing resource gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "heightconv/dialogkit/win32/tests/win32_backend_fixture.h"

namespace heightconv::dialogkit::testing {
namespace {

// Runs the dialog resource in real modal loops and checks what passes between window and host.
// Each test that opens a dialog posts kStep from WM_INITDIALOG, acts when it arrives and leaves
// through EndDialog, whose value RunModalDialog returns. Handlers record into locals that outlive
// the window, since the run blocks within the test. The later tests build on this with a second
// dialog inside a step, a forced repaint, a help message and input queued during busy time.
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
        // TRUE as the message's result lets the system place the keyboard focus; the returned true
        // only tells that the message was handled.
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
        // A dialog procedure returns the result of WM_QUERYDRAGICON directly, unlike that of
        // WM_APP + 2, which goes through DWLP_MSGRESULT.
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
    // Stops the test unless there are two entries to index: the window attached at the start and
    // the null at the end.
    ASSERT_EQ(host.attached.size(), 2u);
    EXPECT_NE(host.attached[0], nullptr);
    EXPECT_EQ(host.attached[1], nullptr);
    EXPECT_FALSE(::IsWindow(dialog));
}

TEST(Win32Backend, ANestedDialogIsOwnedByTheRunningOneWhichWaits) {
    ScriptedHost outer, inner;
    HWND outerWindow = nullptr;
    HWND innerOwner = nullptr;
    // The opposite of the expected value, so a step that never ran cannot pass the check.
    bool outerEnabled = true;
    outer.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    outer.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        outerWindow = HandleOf(w);
        // Blocks inside the outer's handler until the inner step ends its dialog with 3; the outer
        // window is thus still there, waiting, when the inner step looks at it.
        EXPECT_EQ(Backend().RunModalDialog(kTemplate, inner), 3);
        w.EndDialog(IDOK);
        return true;
    };
    inner.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    inner.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        // Read before EndDialog, while the inner window still has its owner and the owner is still
        // held disabled.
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
        // Lives until the handler returns, so the drawing has to be finished within it.
        std::unique_ptr<PaintSurface> surface = w.BeginPaint();
        painted = surface->Handle() != nullptr &&
                  surface->DrawIcon(0, 0, ::LoadIconA(nullptr, MAKEINTRESOURCEA(32512)));
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    EXPECT_TRUE(painted);
    // 120 x 60 dialog units in MS Sans Serif 8 (6 x 13 base units).
    EXPECT_EQ(client.right - client.left, 180);
    // 60 units * 13 / 8 = 97.5, rounded up to 98; the width is 120 * 6 / 4 = 180.
    EXPECT_EQ(client.bottom - client.top, 98);
}

TEST(Win32Backend, MissingResourcesAreReportedNotShown) {
    ScriptedHost host;
    // Only the id differs from the working template, so the -1 comes from the missing resource.
    DialogTemplate missing = kTemplate;
    missing.id = 999;
    EXPECT_EQ(Backend().RunModalDialog(missing, host), -1);
    EXPECT_EQ(Backend().LoadIcon(999), nullptr);
}

// F1 reaches the dialog as WM_HELP; the host sees the help command.
TEST(Win32Backend, HelpBecomesTheHelpCommand) {
    ScriptedHost host;
    // Keeps the whole wParam: the low word is the command and the high word the notification code,
    // so a control's notice with another code is not counted as help.
    std::vector<WPARAM> commands;
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        // All fields but the size stay zero; the help command has to come about without a control
        // or context id.
        HELPINFO help{};
        help.cbSize = sizeof help;
        ::SendMessageA(HandleOf(w), WM_HELP, 0, reinterpret_cast<LPARAM>(&help));
        w.UpdateNow();
        w.EndDialog(IDOK);
        return true;
    };
    host.handlers[WM_COMMAND] = [&](DialogWindow&, WPARAM wParam, LPARAM, LRESULT&) {
        commands.push_back(wParam);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    // Besides the edit's focus notices: the help command, once.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), MAKEWPARAM(ID_HELP, 0)), 1);
}

// Keys and clicks that wait in the queue while the thread is busy (the
// conversion holds it) are dropped when the work ends: an Escape given then
// does not end the dialog afterwards.
TEST(Win32Backend, InputQueuedWhileBusyIsDroppedWhenTheWorkEnds) {
    // Posted after the input, so it also arrives after it: an Escape still in the queue would be
    // handled first and end the dialog with IDCANCEL.
    constexpr UINT kAfterBusy = WM_APP + 3;
    ScriptedHost host;
    bool cancelled = false;
    host.handlers[WM_INITDIALOG] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        ::PostMessageA(HandleOf(w), kStep, 0, 0);
        return false;
    };
    host.handlers[kStep] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        Backend().ShowBusy(true);
        // Keys go to the window with the focus, as real ones do; if this thread has none, the
        // dialog itself takes them.
        const HWND focus = ::GetFocus() != nullptr ? ::GetFocus() : HandleOf(w);
        ::PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 1);
        ::PostMessageA(focus, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        // The queued key and click have to disappear within this call. The message posted after it
        // is not affected and ends the dialog normally.
        Backend().ShowBusy(false);
        ::PostMessageA(HandleOf(w), kAfterBusy, 0, 0);
        return true;
    };
    host.handlers[kAfterBusy] = [&](DialogWindow& w, WPARAM, LPARAM, LRESULT&) {
        w.EndDialog(IDOK);
        return true;
    };
    host.handlers[WM_COMMAND] = [&](DialogWindow& w, WPARAM wParam, LPARAM, LRESULT&) {
        // Other commands, such as the edit's focus notices, are left to the default processing.
        // Escape reaches a dialog as IDCANCEL.
        if (LOWORD(wParam) != IDCANCEL) return false;
        cancelled = true;
        w.EndDialog(IDCANCEL);
        return true;
    };
    EXPECT_EQ(Backend().RunModalDialog(kTemplate, host), IDOK);
    EXPECT_FALSE(cancelled) << "the Escape given while busy acted afterwards";
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
