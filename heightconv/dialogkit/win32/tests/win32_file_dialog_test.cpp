// The common file dialogs: the filter list and the preview pane.
#include "heightconv/dialogkit/win32/win32_file_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "heightconv/dialogkit/win32/win32_file_preview.h"
// After the Windows API: the list view messages.
#include <commctrl.h>

#include "heightconv/dialogkit/win32/tests/win32_backend_fixture.h"

namespace heightconv::dialogkit::testing {
namespace {

// Checks the text form of the filter list, then the preview in a real open dialog. The dialog call
// blocks its thread, so a second thread acts as the user: it polls for the window, selects the
// file in the list, waits for the caption and cancels. The two share plain locals, which are read
// only after the join.
TEST(Win32FileDialog, FilterListIsPairsOfZeroTerminatedStrings) {
    using namespace std::string_literals;
    EXPECT_EQ(CommonDialogFilter({}), "");
    EXPECT_EQ(CommonDialogFilter({{"RAW Files (*.raw)", {"*.raw"}}, {"All Files (*.*)", {"*.*"}}}),
              "RAW Files (*.raw)\0*.raw\0All Files (*.*)\0*.*\0\0"s);
    EXPECT_EQ(CommonDialogFilter({{"Images", {"*.tga", "*.raw"}}}), "Images\0*.tga;*.raw\0\0"s);
}

// Takes the predicate and the result through the one LPARAM of the enumeration; the predicate has
// to outlive that call.
struct DescendantSearch {
    const std::function<bool(HWND)>* match;
    HWND found;
};

// Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchDescendant(HWND child, LPARAM context) {
    auto* search = reinterpret_cast<DescendantSearch*>(context);
    if (!(*search->match)(child)) return TRUE;
    search->found = child;
    return FALSE;
}

// The first descendant of `root` that `match` accepts.
HWND FindDescendant(HWND root, const std::function<bool(HWND)>& match) {
    DescendantSearch search{&match, nullptr};
    ::EnumChildWindows(root, &MatchDescendant, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// At most 500 tries, 20 ms apart, so about ten seconds. The condition is called again and again
// and may keep what it finds in captured variables.
template <class Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Win32FileDialog, OpenDialogPreviewsTheFileSelectedInTheList) {
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "dialogkit-preview-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(folder.c_str(), nullptr);
    const std::string map = folder + "\\map.raw";
    // The temporary stream is closed at the end of the statement, before the dialog reads the
    // folder.
    std::ofstream(map, std::ios::binary) << "abcd";

    FileDialogRequest request;
    request.open = true;
    request.initialFolder = folder;
    request.filters = {{"All Files (*.*)", {"*.*"}}};
    std::string asked;
    // Gives the same 2 by 2 picture of four bytes for any path, so the caption and bitmap found
    // later can only come from here.
    request.preview = [&](const std::string& path, FilePreview& preview) {
        asked = path;
        preview = {2, 2, {0, 255, 255, 0}, "2 x 2"};
        return true;
    };

    std::string caption;
    bool hasImage = false;
    std::thread user([&] {
        HWND dialog = nullptr;
        if (!WaitFor([&] { return (dialog = ::FindWindowA("#32770", "Open")) != nullptr; })) return;
        HWND list = nullptr;
        // Waits for an item as well as for the window, because the list is filled after it is
        // created.
        WaitFor([&] {
            list = FindDescendant(dialog, [](HWND w) {
                char name[32] = {};
                ::GetClassNameA(w, name, sizeof name);
                return std::string(name) == "SysListView32";
            });
            return list != nullptr && ::SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) > 0;
        });
        LVITEMA item{};
        // The same bits as mask and as value: both are changed, and both are set.
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        if (list != nullptr) {
            ::SendMessageA(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&item));
        }
        const HWND text =
            FindDescendant(dialog, [](HWND w) { return ::GetDlgCtrlID(w) == kPreviewCaptionId; });
        const HWND image =
            FindDescendant(dialog, [](HWND w) { return ::GetDlgCtrlID(w) == kPreviewImageId; });
        // The preview follows the selection with a delay; an empty caption means that it is not
        // there yet.
        WaitFor([&] {
            char shown[32] = {};
            if (text != nullptr) ::GetWindowTextA(text, shown, sizeof shown);
            caption = shown;
            return !caption.empty();
        });
        hasImage = image != nullptr && ::SendMessageA(image, STM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
        ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    std::string path;
    // Returns false because the second thread cancels the dialog.
    EXPECT_FALSE(RunWin32FileDialog(request, nullptr, path));
    // Without the join, the checks would race with the thread that writes caption and hasImage.
    user.join();
    EXPECT_EQ(caption, "2 x 2");
    EXPECT_TRUE(hasImage);
    EXPECT_EQ(asked.substr(asked.size() - 7), "map.raw") << asked;
    ::DeleteFileA(map.c_str());
    ::RemoveDirectoryA(folder.c_str());
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
