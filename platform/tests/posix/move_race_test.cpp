// Moves raced by another program that puts a newer retired copy at the old
// name or a new file at the target while the move is under way, made
// deterministic: this executable's own rename, link and flock run the other
// program's step just before the move's own. The file system calls the move
// would prefer can also be taken away, as a file system without them would.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_services.h"
#include "platform/testing/posix/other_file_system_dir.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

// The other program's step, run once before the next call named by `at`.
struct Intrusion {
    std::string at;  // "flock", "renameat2", "link", "rename", "fsync"
    std::function<void()> step;
};
Intrusion g_intrusion;

// Calls that fail as where the platform lacks them: 0 leaves them working.
int g_renameat2Error = 0;
int g_linkError = 0;

void Intrude(const char* call) {
    if (g_intrusion.step && g_intrusion.at == call) std::exchange(g_intrusion.step, nullptr)();
}

template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
    static const auto real = Real<int (*)(int, int)>("flock");
    Intrude("flock");
    return real(fd, operation);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    Intrude("renameat2");
    if (g_renameat2Error != 0) {
        errno = g_renameat2Error;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int link(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    Intrude("link");
    if (g_linkError != 0) {
        errno = g_linkError;
        return -1;
    }
    int result = real(from, to);
    Intrude("after link");
    return result;
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    if (std::strcmp(to, "x") == 0) Intrude("rename to x");
    return real(from, to);
}

extern "C" int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    Intrude("fsync");
    return real(fd);
}

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

class MoveRaceTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directory("OLDCRAP"); }
    void TearDown() override {
        g_intrusion = {};
        g_renameat2Error = 0;
        g_linkError = 0;
    }

    // Every file under the directory, by name: no temporary is left behind.
    static std::vector<std::string> FilesUnder(const fs::path& root) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) names.push_back(entry.path().lexically_relative(root));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    ScopedTempDir dir;
};

// Another program retires a newer copy of x while the restore moves the older.
void RetireNewerCopy() {
    WriteFileBytes("OLDCRAP/x.new", "newer");
    ASSERT_EQ(::rename("OLDCRAP/x.new", "OLDCRAP/x"), 0);
}

TEST_F(MoveRaceTest, ANewerRetiredCopyIsNeverDeletedWhateverStepItArrivesAt) {
    struct Case {
        const char* at;
        bool withoutNoReplaceRename;
        const char* restored;  // what x holds afterwards
        const char* retired;   // what OLDCRAP/x holds afterwards; null when gone
    } cases[] = {
        // Before the lock or the rename: the name is tested after each step,
        // and the move goes on with the newer copy, which replaced the older.
        {"flock", false, "newer", nullptr},
        {"renameat2", false, "newer", nullptr},
        // After the older copy is linked as x, the old name is removed only
        // while it still is the older copy.
        {"after link", true, "older", "newer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        WriteFileBytes("OLDCRAP/x", "older");
        g_renameat2Error = c.withoutNoReplaceRename ? EINVAL : 0;
        g_intrusion = {c.at, RetireNewerCopy};
        ASSERT_TRUE(Files().Move("OLDCRAP/x", "x"));
        EXPECT_EQ(ReadFileBytes("x"), c.restored);
        if (c.retired) {
            EXPECT_EQ(FilesUnder("."), (std::vector<std::string>{"OLDCRAP/x", "x"}));
            EXPECT_EQ(ReadFileBytes("OLDCRAP/x"), c.retired);
        } else {
            EXPECT_EQ(FilesUnder("."), std::vector<std::string>{"x"});
        }
        fs::remove("x");
        fs::remove("OLDCRAP/x");
        TearDown();
    }
}

TEST_F(MoveRaceTest, ATargetCreatedDuringTheMoveIsNeverReplaced) {
    struct Case {
        const char* at;
        int renameat2Error;
        int linkError;  // EPERM: another user's file under protected hard links
        FileError error;
    } cases[] = {
        {"renameat2", 0, 0, FileError::AlreadyExists},
        {"link", EINVAL, 0, FileError::AlreadyExists},
        // Neither call is there: the move refuses rather than test the
        // target and rename over whatever came meanwhile.
        {"rename to x", EINVAL, EPERM, FileError::AccessDenied},
        {"rename to x", ENOSYS, EPERM, FileError::AccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " " + std::to_string(c.linkError));
        WriteFileBytes("OLDCRAP/x", "retired");
        g_renameat2Error = c.renameat2Error;
        g_linkError = c.linkError;
        g_intrusion = {c.at, [] { WriteFileBytes("x", "user's new work"); }};
        EXPECT_FALSE(Files().Move("OLDCRAP/x", "x"));
        EXPECT_EQ(Files().LastError(), c.error);
        // Where the move refuses before the step, the user's file never comes.
        if (fs::exists("x")) {
            EXPECT_EQ(ReadFileBytes("x"), "user's new work");
        }
        EXPECT_EQ(ReadFileBytes("OLDCRAP/x"), "retired");
        EXPECT_LE(FilesUnder(".").size(), 2u);
        fs::remove("x");
        TearDown();
    }
}

TEST_F(MoveRaceTest, AMoveAcrossFileSystemsKilledMidCopyLeavesNoPartOfTheFile) {
    OtherFileSystemDir other;
    if (other.path().empty()) GTEST_SKIP() << "no second writable file system";
    std::string from = (other.path() / "retired").string();
    std::string content(300000, 'r');
    WriteFileBytes(from, content);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        g_intrusion = {"fsync", [] { ::_exit(86); }};
        Files().Move(from.c_str(), "back");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 86);
    EXPECT_EQ(FilesUnder("."), std::vector<std::string>{});
    EXPECT_EQ(ReadFileBytes(from), content);

    ASSERT_TRUE(Files().Move(from.c_str(), "back"));
    EXPECT_EQ(ReadFileBytes("back"), content);
    EXPECT_FALSE(fs::exists(from));
}

}  // namespace
}  // namespace platform::testing
