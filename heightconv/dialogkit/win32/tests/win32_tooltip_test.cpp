// Tooltips and the caret of the controls of a dialog.
#include <gtest/gtest.h>

#include <string>

#include "heightconv/dialogkit/win32/win32_tooltips.h"
// After the Windows API: the tooltip messages.
#include <commctrl.h>

#include "heightconv/dialogkit/win32/tests/win32_backend_fixture.h"

namespace heightconv::dialogkit::testing {
namespace {

std::string TooltipText(HWND tooltips, HWND owner, UINT_PTR id, bool byWindow) {
    char text[1024] = {};
    TOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = owner;
    tool.uId = id;
    tool.uFlags = byWindow ? TTF_IDISHWND : 0;
    tool.lpszText = text;
    ::SendMessageA(tooltips, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    return text;
}

TEST(Win32Backend, TooltipsShowWhatTheHostGivesAndTheFieldShowsItsEnd) {
    // Far wider than the field, yet within the 80 characters that the
    // classic tooltip control answers TTM_GETTEXT with.
    const std::string path = "C:\\levels\\" + std::string(50, 'x') + "\\island.raw";
    const std::string status = "island.raw selected for conversion.";
    RunWithStep([&](DialogWindow& w, HWND dialog) {
        const HWND edit = ::GetDlgItem(dialog, kEdit);
        // Which texts are tooltips is the program's choice, not the backend's.
        ::SendMessageA(edit, EM_SETREADONLY, TRUE, 0);
        EXPECT_TRUE(w.SetItemText(kEdit, path));
        EXPECT_TRUE(w.SetItemText(kStatic, status));
        EXPECT_EQ(FindItemTooltips(dialog), nullptr) << "a text became a tooltip by itself";

        EXPECT_TRUE(w.SetItemTooltip(kEdit, path));
        EXPECT_TRUE(w.SetItemTooltip(kStatic, status));
        const HWND tooltips = FindItemTooltips(dialog);
        ASSERT_NE(tooltips, nullptr);
        EXPECT_EQ(::GetWindow(tooltips, GW_OWNER), dialog);
        EXPECT_EQ(::SendMessageA(tooltips, TTM_GETTOOLCOUNT, 0, 0), 2);
        EXPECT_EQ(TooltipText(tooltips, dialog, reinterpret_cast<UINT_PTR>(edit), true), path);
        EXPECT_EQ(TooltipText(tooltips, dialog, kStatic, false), status);

        // The caret goes to the end and the field scrolls to show it.
        EXPECT_TRUE(w.SetItemSelection(kEdit, -1, -1));
        DWORD start = 0, end = 0;
        ::SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                       reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, path.size());
        EXPECT_EQ(end, path.size());
        RECT client{};
        ::GetClientRect(edit, &client);
        const LRESULT last = ::SendMessageA(edit, EM_POSFROMCHAR, path.size() - 1, 0);
        EXPECT_LT(static_cast<short>(LOWORD(last)), client.right);
        EXPECT_GE(static_cast<short>(LOWORD(last)), 0);

        EXPECT_TRUE(w.SetItemTooltip(kStatic, ""));
        EXPECT_EQ(::SendMessageA(tooltips, TTM_GETTOOLCOUNT, 0, 0), 1);
    });
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
