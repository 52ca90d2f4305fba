// The names that screen readers get for a dialog's controls.
#include "heightconv/dialogkit/win32/win32_accessible_names.h"

#include <gtest/gtest.h>

#include <string>
// After the Windows API: the accessible objects.
#include <oleacc.h>

#include "heightconv/dialogkit/win32/tests/win32_backend_fixture.h"

namespace heightconv::dialogkit::testing {
namespace {

std::wstring AccessibleName(HWND control) {
    IAccessible* object = nullptr;
    if (::AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT),
                                     __uuidof(IAccessible),
                                     reinterpret_cast<void**>(&object)) != S_OK) {
        return L"(no object)";
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text = object->get_accName(self, &name) == S_OK && name != nullptr
                            ? std::wstring(name)
                            : L"(no name)";
    ::SysFreeString(name);
    object->Release();
    return text;
}

TEST(Win32Backend, AControlTakesTheLastAccessibleNameGivenInUtf8) {
    RunWithStep([&](DialogWindow&, HWND dialog) {
        const HWND edit = ::GetDlgItem(dialog, kEdit);
        EXPECT_TRUE(SetAccessibleName(edit, "Width"));
        EXPECT_EQ(AccessibleName(edit), L"Width");
        EXPECT_TRUE(SetAccessibleName(edit, "H\xC3\xB6he"));  // Höhe
        EXPECT_EQ(AccessibleName(edit), L"H\u00F6he");
        // A control given no name keeps the system's.
        EXPECT_EQ(AccessibleName(::GetDlgItem(dialog, IDOK)), L"OK");
    });
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
