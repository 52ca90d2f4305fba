// Moves between two file systems: the POSIX services copy, as the Windows
// move does across volumes, and still never replace a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// A fresh directory on a writable tmpfs other than the working directory's
// file system, found in the mount table; empty when there is none.
class OtherFileSystemDir {
  public:
    OtherFileSystemDir() {
        struct stat here;
        if (::stat(".", &here) != 0) return;
        std::ifstream mounts("/proc/self/mounts");
        std::string device, point, type, rest;
        while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
            struct stat there;
            if (type != "tmpfs" || ::stat(point.c_str(), &there) != 0) continue;
            if (there.st_dev == here.st_dev || ::access(point.c_str(), W_OK) != 0) continue;
            std::string pattern = point + "/leveltools-move-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                path_ = pattern;
                return;
            }
        }
    }
    ~OtherFileSystemDir() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class CrossDeviceMoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (other.path().empty()) GTEST_SKIP() << "no second writable file system";
    }
    ScopedTempDir dir;
    OtherFileSystemDir other;
};

TEST_F(CrossDeviceMoveTest, FileMovesByCopyKeepingItsBytesAndTime) {
    std::string from = (other.path() / "retired").string();
    WriteFileBytes(from, std::string(100000, 'r') + "end");
    fs::file_time_type written = fs::last_write_time(from) - std::chrono::hours(24);
    fs::last_write_time(from, written);
    ASSERT_TRUE(Files().Move(from.c_str(), "back"));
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
    EXPECT_FALSE(Files().Move(from.c_str(), "missing/back"));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    EXPECT_EQ(ReadFileBytes(from), "retired");
    EXPECT_FALSE(fs::exists("missing"));
}

}  // namespace
}  // namespace platform::testing
