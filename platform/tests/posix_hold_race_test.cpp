// Races between a hold and a second run that replaces the name, made
// deterministic: this executable's own flock runs the second run's steps at
// the moment the first one is about to take its lock, after it has opened the
// file by name. The lock then lands on a file that the name no longer
// refers to, which must never be taken for a hold of the name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "platform/file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

std::function<void()> g_beforeNextLock;

}  // namespace

// Every flock of the process comes here before it goes to the C library.
extern "C" int flock(int fd, int operation) noexcept {
    using RealFlock = int (*)(int, int);
    static const auto real = reinterpret_cast<RealFlock>(::dlsym(RTLD_NEXT, "flock"));
    if (g_beforeNextLock) std::exchange(g_beforeNextLock, nullptr)();
    return real(fd, operation);
}

namespace platform::testing {
namespace {

bool HoldExclusively(const char* name, Handle* hold) {
    return Files().Open(name, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, hold);
}

// The second run: its complete output replaces the name.
void ReplaceWith(const char* bytes) {
    WriteFileBytes("out.other", bytes);
    std::filesystem::rename("out.other", "out");
}

TEST(PosixHoldRace, RemoveNeverTakesAFileThatReplacedTheNameAndIsHeld) {
    ScopedTempDir dir;
    WriteFileBytes("out", "first run's");
    Handle otherHold = 0;
    bool otherHolds = false;
    g_beforeNextLock = [&] {
        ReplaceWith("second run's, held");
        otherHolds = HoldExclusively("out", &otherHold);
    };
    EXPECT_FALSE(Files().Remove("out"));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    ASSERT_TRUE(otherHolds);
    EXPECT_EQ(ReadFileBytes("out"), "second run's, held");
    Files().Close(otherHold);
}

TEST(PosixHoldRace, AnExclusiveOpenHoldsTheFileTheNameRefersTo) {
    ScopedTempDir dir;
    WriteFileBytes("out", "first run's");
    g_beforeNextLock = [] { ReplaceWith("second run's"); };
    Handle hold;
    ASSERT_TRUE(HoldExclusively("out", &hold));
    Handle intruder;
    EXPECT_FALSE(HoldExclusively("out", &intruder));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    std::uint32_t size = 0;
    EXPECT_TRUE(Files().Size(hold, &size));
    EXPECT_EQ(size, 12u);  // "second run's"
    Files().Close(hold);
}

}  // namespace
}  // namespace platform::testing
