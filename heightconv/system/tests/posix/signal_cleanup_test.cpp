// Interrupted runs: a child process begins a replacement, fills it and is
// ended by a signal; whatever the temporary's form, the folder holds only
// what it held before, and the child dies of the signal, as its parent (a
// shell: 128 + signal) expects. Past the file size limit, a write fails as a
// full disk does instead of killing the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "heightconv/system/posix/temporary_file_posix.h"
#include "heightconv/system/replacement_file.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::WriteFileBytes;

// Runs `body` in a child and gives its wait status.
int StatusOfChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

bool WriteBytes(const ReplacementFile& replacement, std::size_t count) {
    const std::string bytes(count, 'x');
    std::uint32_t done = 0;
    return Files().Write(replacement.File(), bytes.data(), static_cast<std::uint32_t>(count),
                         &done) &&
           done == count;
}

TEST(SignalCleanup, InterruptedReplacementLeavesNothingAndDiesOfTheSignal) {
    for (const bool named : {false, true}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            for (const char* target : {"new.tga", "old.tga"}) {
                SCOPED_TRACE(std::string(named ? "named" : "unnamed") + " temporary, signal " +
                             std::to_string(signal) + ", " + target);
                platform::testing::ScopedTempDir dir;
                WriteFileBytes("old.tga", "old");
                WriteFileBytes("old.tga.~1234-0", "the user's");
                const std::vector<std::string> before = ListTree(".");
                const int status = StatusOfChild([&] {
                    UseNamedTemporariesOnly(named);
                    InstallReplacementSignalCleanup();
                    ReplacementFile replacement;
                    if (!replacement.Begin(target) || !WriteBytes(replacement, 5000)) return 1;
                    ::kill(::getpid(), signal);
                    return 2;  // not reached
                });
                ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
                EXPECT_EQ(WTERMSIG(status), signal);
                EXPECT_EQ(ListTree("."), before);
                EXPECT_EQ(ReadFileBytes("old.tga"), "old");
            }
        }
    }
}

TEST(SignalCleanup, WritePastTheFileSizeLimitFailsInsteadOfKilling) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
        platform::testing::ScopedTempDir dir;
        const int status = StatusOfChild([&] {
            UseNamedTemporariesOnly(named);
            InstallReplacementSignalCleanup();
            struct rlimit limit = {4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ReplacementFile replacement;
            if (!replacement.Begin("big.tga")) return 1;
            if (WriteBytes(replacement, 100000)) return 2;
            replacement.Discard();
            return 3;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "died of signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 3);
        EXPECT_TRUE(ListTree(".").empty());
    }
}

TEST(SignalCleanup, NamedTemporaryIsOnlyEverTheRunsOwn) {
    platform::testing::ScopedTempDir dir;
    UseNamedTemporariesOnly(true);
    WriteFileBytes(".~lt0123456789ab", "the user's");
    WriteFileBytes("out.tga", "old");
    {
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("out.tga"));
        EXPECT_EQ(ListTree(".").size(), 3u);  // its own name beside the two
        ASSERT_TRUE(WriteBytes(replacement, 10));
        ASSERT_TRUE(replacement.Keep());
    }
    {
        ReplacementFile discarded;
        ASSERT_TRUE(discarded.Begin("out.tga"));
    }
    UseNamedTemporariesOnly(false);
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{".~lt0123456789ab", "out.tga"}));
    EXPECT_EQ(ReadFileBytes("out.tga"), std::string(10, 'x'));
    EXPECT_EQ(ReadFileBytes(".~lt0123456789ab"), "the user's");
}

}  // namespace
}  // namespace heightconv::system::testing
