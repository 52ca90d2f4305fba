// The program's settings in the registry.
#include "heightconv/dialogkit/win32/win32_profile.h"

#include <gtest/gtest.h>

#include <string>

#include "heightconv/dialogkit/win32/tests/win32_backend_fixture.h"

namespace heightconv::dialogkit::testing {
namespace {

// Writes and reads a setting under a registry key named after the process id, so runs do not meet,
// then places a number beside it to see that only strings are read. The write comes before the
// direct open, which needs the key to exist.
TEST(Win32Profile, ValuesLiveUnderTheProgramsKeyForTheCurrentUser) {
    EXPECT_EQ(ProfileKeyName(""), "dialogkit_win32_tests");
    const std::string app = "dialogkit-test-" + std::to_string(::GetCurrentProcessId());
    std::string value = "unchanged";
    EXPECT_FALSE(ReadRegistryString(app, "Settings", "LastFolder", value));
    EXPECT_TRUE(WriteRegistryString(app, "Settings", "LastFolder", "C:\\maps"));
    EXPECT_TRUE(ReadRegistryString(app, "Settings", "LastFolder", value));
    EXPECT_EQ(value, "C:\\maps");

    // A value of another type is no setting of ours.
    HKEY key = nullptr;
    // Stops the test if the key is not at this path, since the handle is used right after.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\" + app + "\\Settings").c_str(), 0,
                              KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const DWORD number = 7;
    ::RegSetValueExA(key, "Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     sizeof number);
    ::RegCloseKey(key);
    EXPECT_FALSE(ReadRegistryString(app, "Settings", "Number", value));
    // Still the earlier string: the failed read did not touch the output.
    EXPECT_EQ(value, "C:\\maps");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, ("Software\\" + app).c_str());
}

}  // namespace
}  // namespace heightconv::dialogkit::testing
