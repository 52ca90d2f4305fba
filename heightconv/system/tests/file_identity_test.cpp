// Which file a handle and a name are: every spelling of one file, a hard
// link and a symbolic link to it have its identity; another file, a missing
// name and a device do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "heightconv/system/file_services.h"
#include "heightconv/system/scoped_handles.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

FileIdentity Of(const std::string& name) {
    FileIdentity identity;
    EXPECT_TRUE(Files().Identify(name.c_str(), &identity)) << name;
    return identity;
}

TEST(FileIdentity, EverySpellingOfAFileIsThatFile) {
    ScopedTempDir dir;
    WriteFileBytes("a.raw", "map");
    WriteFileBytes("b.raw", "map");
    fs::create_directory("sub");
    ScopedFile opened;
    ASSERT_TRUE(opened.Open("a.raw", Access::Read, Share::Read, Disposition::OpenExisting));
    FileIdentity source;
    ASSERT_TRUE(Files().IdentifyHandle(opened.Get(), &source));
    EXPECT_TRUE(source.exists);
    std::string absolute;
    ASSERT_TRUE(Files().AbsolutePath("a.raw", &absolute));
    for (const std::string& spelling :
         {std::string("a.raw"), std::string("./a.raw"), std::string("sub/../a.raw"), absolute}) {
        EXPECT_TRUE(source.SameAs(Of(spelling))) << spelling;
    }
    std::error_code error;
    fs::create_hard_link("a.raw", "hard.raw", error);
    if (!error) {
        EXPECT_TRUE(source.SameAs(Of("hard.raw")));
    }
    fs::create_symlink("a.raw", "link.raw", error);
    if (!error) {
        EXPECT_TRUE(source.SameAs(Of("link.raw")));
    }
    EXPECT_FALSE(source.SameAs(Of("b.raw")));
    const FileIdentity missing = Of("missing.raw");
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(source.SameAs(missing));
    EXPECT_FALSE(missing.SameAs(missing));
#ifdef _WIN32
    EXPECT_FALSE(Of("NUL").exists);
#else
    EXPECT_FALSE(source.SameAs(Of("/dev/null")));
#endif
}

}  // namespace
}  // namespace heightconv::system::testing
