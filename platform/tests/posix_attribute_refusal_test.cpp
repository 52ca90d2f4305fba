// A file system that takes no modes, owners, times or extended attributes
// (FAT through FUSE answers chmod with ENOSYS): this executable's own fchmod,
// fchown, futimens and fsetxattr refuse every call, and a replacement must
// still put the content in place, as a restore from OLDCRAP on another file
// system must still copy it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/replacement_file.h"
#include "platform/testing/posix/other_file_system_dir.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {
int g_refused = 0;
}  // namespace

extern "C" int fchmod(int, mode_t) noexcept {
    ++g_refused;
    errno = ENOSYS;
    return -1;
}

extern "C" int fchown(int, uid_t, gid_t) noexcept {
    ++g_refused;
    errno = EPERM;
    return -1;
}

extern "C" int futimens(int, const struct timespec[2]) noexcept {
    ++g_refused;
    errno = ENOSYS;
    return -1;
}

extern "C" int fsetxattr(int, const char*, const void*, size_t, int) noexcept {
    ++g_refused;
    errno = ENOTSUP;
    return -1;
}

namespace platform::testing {
namespace {

TEST(AttributesRefused, TheContentIsStillPutInPlace) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ::chmod("target", 0600);
    // As root; refused (and then moot) otherwise.
    if (::chown("target", 4321, 4322) != 0) SUCCEED();
    for (TargetPolicy policy : {TargetPolicy::CreateAtKeep, TargetPolicy::CreateAtBegin}) {
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target", policy));
        std::uint32_t done = 0;
        ASSERT_TRUE(Files().Write(replacement.File(), "new", 3, &done));
        g_refused = 0;
        ASSERT_TRUE(replacement.Keep()) << static_cast<int>(replacement.Error());
        EXPECT_GT(g_refused, 0);
        EXPECT_EQ(ReadFileBytes("target"), "new");
        EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    }
}

// The restore of a retired copy from another file system copies it: the
// copy's refused mode and times are passed over as a replacement passes
// them over, and the content arrives whole.
TEST(AttributesRefused, AMoveAcrossFileSystemsStillCopiesTheContent) {
    ScopedTempDir dir;
    OtherFileSystemDir other;
    if (other.path().empty()) GTEST_SKIP() << "no second file system";
    const std::string retired = (other.path() / "lvl.prp").string();
    const std::string content = std::string(100000, 'r') + "end";
    WriteFileBytes(retired, content);
    g_refused = 0;
    ASSERT_TRUE(Files().Move(retired.c_str(), "lvl.prp")) << DescribeError(Files().LastError());
    EXPECT_GT(g_refused, 0);
    EXPECT_EQ(ReadFileBytes("lvl.prp"), content);
    EXPECT_FALSE(std::filesystem::exists(retired));
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"lvl.prp"});
    EXPECT_EQ(ListTree(other.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace platform::testing
