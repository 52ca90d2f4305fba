// Moves between two volumes: the copy takes the target's name only when it is
// complete, never replaces a file there, and the source goes last.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"
#include "platform/win32/windows_api.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// A fresh folder on a volume other than the working directory's: under Wine
// the drive Z: is the Unix root, and /dev/shm a file system of its own.
class OtherVolumeDir {
  public:
    OtherVolumeDir() {
        char here[MAX_PATH];
        char there[MAX_PATH];
        std::string candidate = "Z:\\dev\\shm";
        if (!::GetVolumePathNameA(".", here, MAX_PATH) ||
            ::GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES ||
            !::GetVolumePathNameA(candidate.c_str(), there, MAX_PATH) ||
            std::string(here) == there) {
            return;
        }
        path_ = candidate + "\\leveltools-move-" + std::to_string(::GetCurrentProcessId());
        std::error_code error;
        if (!fs::create_directory(path_, error)) path_.clear();
    }
    ~OtherVolumeDir() {
        std::error_code error;
        if (!path_.empty()) fs::remove_all(path_, error);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

class CrossVolumeMoveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (other.path().empty()) GTEST_SKIP() << "no second volume";
    }
    ScopedTempDir dir;
    OtherVolumeDir other;
};

TEST_F(CrossVolumeMoveTest, FileMovesByCopyKeepingItsBytesAndTimeAndLeavesNothingElse) {
    std::string from = (other.path() / "retired").string();
    WriteFileBytes(from, std::string(100000, 'r') + "end");
    fs::file_time_type written = fs::last_write_time(from) - std::chrono::hours(24);
    fs::last_write_time(from, written);
    ASSERT_TRUE(Files().Move(from.c_str(), "back"));
    EXPECT_EQ(ReadFileBytes("back"), std::string(100000, 'r') + "end");
    EXPECT_EQ(fs::last_write_time("back"), written);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

TEST_F(CrossVolumeMoveTest, ExistingTargetIsNeverReplacedAndAHeldSourceStays) {
    std::string from = (other.path() / "retired").string();
    WriteFileBytes(from, "retired");
    WriteFileBytes("back", "present");
    EXPECT_FALSE(Files().Move(from.c_str(), "back"));
    EXPECT_EQ(Files().LastError(), FileError::AlreadyExists);
    EXPECT_EQ(ReadFileBytes("back"), "present");
    EXPECT_EQ(ReadFileBytes(from), "retired");

    Handle hold;
    ASSERT_TRUE(
        Files().Open(from.c_str(), Access::Read, Share::Read, Disposition::OpenExisting, &hold));
    EXPECT_FALSE(Files().Move(from.c_str(), "elsewhere"));
    Files().Close(hold);
    EXPECT_EQ(ReadFileBytes(from), "retired");
    EXPECT_FALSE(fs::exists("elsewhere"));
}

}  // namespace
}  // namespace platform::testing
