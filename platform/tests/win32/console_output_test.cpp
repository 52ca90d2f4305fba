// A console shows UTF-8 while the program runs and gets its own code page back.
#include "platform/console_output.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

namespace platform::testing {
namespace {

constexpr UINT kOemUnitedStates = 437;

// Standard output and error on this process's console (one of its own when
// it has none), whose code page is `codePage`, for the lifetime of the
// object. Not ready when no console can be had.
class OnTheConsole {
  public:
    explicit OnTheConsole(UINT codePage) {
        savedOut_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
        savedErr_ = ::GetStdHandle(STD_ERROR_HANDLE);
        if (::GetConsoleOutputCP() == 0) allocated_ = ::AllocConsole() != FALSE;
        savedCodePage_ = ::GetConsoleOutputCP();
        screen_ = ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        if (screen_ == INVALID_HANDLE_VALUE || savedCodePage_ == 0) return;
        ::SetStdHandle(STD_OUTPUT_HANDLE, screen_);
        ::SetStdHandle(STD_ERROR_HANDLE, screen_);
        ready_ = ::SetConsoleOutputCP(codePage) != FALSE;
    }
    ~OnTheConsole() {
        ::SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
        ::SetStdHandle(STD_ERROR_HANDLE, savedErr_);
        if (savedCodePage_ != 0) ::SetConsoleOutputCP(savedCodePage_);
        if (screen_ != INVALID_HANDLE_VALUE) ::CloseHandle(screen_);
        if (allocated_) ::FreeConsole();
    }
    bool Ready() const { return ready_; }

  private:
    HANDLE savedOut_;
    HANDLE savedErr_;
    UINT savedCodePage_ = 0;
    bool allocated_ = false;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    bool ready_ = false;
};

TEST(Utf8ConsoleOutput, ConsoleShowsUtf8WhileTheObjectLives) {
    OnTheConsole console(kOemUnitedStates);
    if (!console.Ready()) GTEST_SKIP() << "no console to be had here";
    {
        Utf8ConsoleOutput utf8;
        EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    }
    EXPECT_EQ(::GetConsoleOutputCP(), kOemUnitedStates);
}

TEST(Utf8ConsoleOutput, OutputThatIsNoConsoleLeavesTheConsoleAlone) {
    OnTheConsole console(kOemUnitedStates);
    if (!console.Ready()) GTEST_SKIP() << "no console to be had here";
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE nul =
        ::CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nul);
    ::SetStdHandle(STD_ERROR_HANDLE, nul);
    {
        Utf8ConsoleOutput utf8;
        EXPECT_EQ(::GetConsoleOutputCP(), kOemUnitedStates);
    }
    ::SetStdHandle(STD_OUTPUT_HANDLE, out);
    ::SetStdHandle(STD_ERROR_HANDLE, out);
    ::CloseHandle(nul);
}

}  // namespace
}  // namespace platform::testing
