// A file system that takes no modes, owners, times or extended attributes
// (FAT through FUSE answers chmod with ENOSYS): this executable's own fchmod,
// fchown, futimens and fsetxattr refuse every call, and a replacement must
// still put the content in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "heightconv/system/replacement_file.h"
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

namespace heightconv::system::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

TEST(ConverterAttributesRefused, TheContentIsStillPutInPlace) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ::chmod("target", 0600);
    // As root; refused (and then moot) otherwise.
    if (::chown("target", 4321, 4322) != 0) SUCCEED();
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target"));
    std::uint32_t done = 0;
    ASSERT_TRUE(Files().Write(replacement.File(), "new", 3, &done));
    g_refused = 0;
    ASSERT_TRUE(replacement.Keep()) << static_cast<int>(replacement.Error());
    EXPECT_GT(g_refused, 0);
    EXPECT_EQ(ReadFileBytes("target"), "new");
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace heightconv::system::testing
