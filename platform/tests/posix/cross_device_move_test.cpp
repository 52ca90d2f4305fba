// Moves between two file systems: the POSIX services copy, as the Windows
// move does across volumes, and still never replace a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "platform/testing/posix/other_file_system_dir.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// Each test moves a file called "retired" from the other file system to a relative name, so source
// and target lie on different file systems.
class CrossDeviceMoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path means no second file system was found. Skipping in SetUp also keeps the
        // test body from running, so no test builds a source path from an empty directory.
        if (other.path().empty()) GTEST_SKIP() << "no second writable file system";
    }
    ScopedTempDir dir;
    OtherFileSystemDir other;
};

TEST_F(CrossDeviceMoveTest, FileMovesByCopyKeepingItsBytesAndTime) {
    std::string from = (other.path() / "retired").string();
    WriteFileBytes(from, std::string(100000, 'r') + "end");
    // Set a day back, so a copy that merely got the current time at its creation would fail the
    // time check below.
    fs::file_time_type written = fs::last_write_time(from) - std::chrono::hours(24);
    fs::last_write_time(from, written);
    ASSERT_TRUE(Files().Move(from.c_str(), "back"));
    // The bytes are 100000 times 'r' and then "end", so a copy cut short or missing its tail
    // differs.
    EXPECT_EQ(ReadFileBytes("back"), std::string(100000, 'r') + "end");
    EXPECT_EQ(fs::last_write_time("back"), written);
    EXPECT_FALSE(fs::exists(from));
}

TEST_F(CrossDeviceMoveTest, ExistingTargetIsNeverReplaced) {
    std::string from = (other.path() / "retired").string();
    WriteFileBytes(from, "retired");
    WriteFileBytes("back", "present");
    EXPECT_FALSE(Files().Move(from.c_str(), "back"));
    EXPECT_EQ(Files().LastError(), FileError::AlreadyExists);
    EXPECT_EQ(ReadFileBytes("back"), "present");
    EXPECT_EQ(ReadFileBytes(from), "retired");
}

TEST_F(CrossDeviceMoveTest, FailedCopyLeavesTheSourceWhereItWas) {
    std::string from = (other.path() / "retired").string();
    WriteFileBytes(from, "retired");
    // No directory "missing" exists, so the copy has nowhere to go. The last check shows that the
    // move does not create the directory either.
    EXPECT_FALSE(Files().Move(from.c_str(), "missing/back"));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    EXPECT_EQ(ReadFileBytes(from), "retired");
    EXPECT_FALSE(fs::exists("missing"));
}

}  // namespace
}  // namespace platform::testing
