// Replacements raced by another program that saves its own file at the
// target's name by rename while the replacement puts its file in place or
// takes its own away, made deterministic: this executable's own rename,
// renameat2 and unlink run the other program's step just before the
// replacement's own step on the target's name. Where the file system has
// no exchange of names, the replacement is shown still to work.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/temporary_file_posix.h"
#include "platform/replacement_file.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

// Where the other program's step comes, once.
enum class At {
    Nowhere,
    Placing,        // just before a rename or exchange onto "target"
    TakingAway,     // just before "target" is unlinked or renamed away
    AfterExchange,  // just after two names were exchanged
};
// Shared by the replaced calls below and the tests: Arm sets both, and the step is emptied when it
// runs.
At g_at = At::Nowhere;
std::function<void()> g_step;
// An exchange of names fails with this, as on a file system without one; 0
// leaves it working.
int g_exchangeError = 0;

// Compares only the last component, since callers may pass a full path: "target" and "/a/target"
// match, "target.1" does not.
bool IsTarget(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, "target") == 0;
}

void Intrude(At at) {
    // The step is taken out of g_step before it runs. SaveByRename itself renames "saved" onto
    // "target" and so comes back here with At::Placing; with g_step already empty, that inner call
    // goes straight through instead of recursing. The empty g_step also tells a test that its step
    // came.
    if (g_step && g_at == at) std::exchange(g_step, nullptr)();
}

template <class Function>
Function Real(const char* name) {
    // RTLD_NEXT looks past this executable to the next definition, the C library's. Calling the
    // function by its plain name would end up in the replacement again.
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    // The two cases exclude each other: a rename from another name onto "target" is a placing, one
    // from "target" is a taking away. Either step runs before the real call, so that call meets
    // the changed name.
    if (IsTarget(to) && !IsTarget(from)) Intrude(At::Placing);
    if (IsTarget(from)) Intrude(At::TakingAway);
    return real(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    bool exchange = (flags & RENAME_EXCHANGE) != 0;
    if (IsTarget(to) && !IsTarget(from)) Intrude(At::Placing);
    // An exchange leaves a file at both names, so it does not count as taking "target" away.
    if (IsTarget(from) && !exchange) Intrude(At::TakingAway);
    // Comes after the steps above, so an armed step runs even where the exchange is then refused.
    // Calls without RENAME_EXCHANGE still reach the real function.
    if (exchange && g_exchangeError != 0) {
        errno = g_exchangeError;
        return -1;
    }
    int result = real(fromDir, from, toDir, to, flags);
    // Only a successful exchange counts, and the step runs before the caller learns of it.
    if (result == 0 && exchange) Intrude(At::AfterExchange);
    return result;
}

extern "C" int unlink(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("unlink");
    if (IsTarget(path)) Intrude(At::TakingAway);
    return real(path);
}

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// A short write counts as a failure, so a test never goes on with part of its bytes.
bool WriteAll(Handle file, const std::string& bytes) {
    std::uint32_t done = 0;
    return Files().Write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
           done == bytes.size();
}

// Another program saves its work at "target" as editors do: a file of its
// own, renamed over the name.
void SaveByRename() {
    WriteFileBytes("saved", "another program's work");
    // Goes through this executable's own rename, which is why Intrude has to empty the step first.
    ASSERT_EQ(::rename("saved", "target"), 0);
}

// Most tests call this after Begin, so that what Begin itself does at the name cannot use the step
// up.
void Arm(At at, std::function<void()> step) {
    g_at = at;
    g_step = std::move(step);
}

class ReplacementRace : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { UseNamedTemporariesOnly(GetParam()); }
    // All of this is process-wide and would carry over into the next test, also when an assertion
    // ends a test early.
    void TearDown() override {
        UseNamedTemporariesOnly(false);
        g_step = nullptr;
        g_at = At::Nowhere;
        g_exchangeError = 0;
    }
};

// Each test runs twice, once with the parameter false ("Unnamed") and once with true, where only
// named temporaries are used.
INSTANTIATE_TEST_SUITE_P(Temporaries, ReplacementRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Named" : "Unnamed";
                         });

struct Start {
    const char* name;
    bool existed;
    TargetPolicy policy;
};

// In the last row nothing is at the name beforehand, so the file the replacement finds there at
// Keep is the one its own Begin made.
constexpr Start kStarts[] = {
    {"an old file, kept attributes", true, TargetPolicy::CreateAtKeep},
    {"an old file, made anew", true, TargetPolicy::CreateAtBegin},
    {"the file Begin created", false, TargetPolicy::CreateAtBegin},
};

TEST_P(ReplacementRace, AFileSavedByRenameJustBeforeKeepPlacesOursIsNeverReplaced) {
    for (const Start& start : kStarts) {
        SCOPED_TRACE(start.name);
        // A fresh directory for each round: the row without an old file must not find the "target"
        // of the round before. Declared ahead of the replacement, it is also destroyed after it.
        ScopedTempDir dir;
        if (start.existed) WriteFileBytes("target", "old");
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target", start.policy));
        ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
        Arm(At::Placing, SaveByRename);
        EXPECT_FALSE(replacement.Keep());
        EXPECT_EQ(replacement.Error(), FileError::SharingViolation);
        // Without this check the test could pass although no race took place.
        EXPECT_EQ(g_step, nullptr) << "the step never came";
        EXPECT_EQ(ReadFileBytes("target"), "another program's work");
        // Neither our temporary nor the name "saved" may remain.
        EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    }
}

TEST_P(ReplacementRace, WithoutAnExchangeOfNamesTheReplacementStillWorks) {
    for (const Start& start : kStarts) {
        SCOPED_TRACE(start.name);
        ScopedTempDir dir;
        if (start.existed) WriteFileBytes("target", "old");
        // Set before Begin, so the whole replacement runs without an exchange. It stays set for
        // the later rounds until TearDown clears it.
        g_exchangeError = EINVAL;  // as some file systems answer
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target", start.policy));
        ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
        ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
        EXPECT_EQ(ReadFileBytes("target"), "ours");
        EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    }
}

TEST_P(ReplacementRace, TheCreatedTargetGoesOnlyWhileItIsStillAtTheName) {
    // Another program saves at the name just before the run takes its
    // empty file away: a Discard, and a Keep that fails (a full disk, say).
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "failed Keep" : "Discard");
        ScopedTempDir dir;
        FaultInjectingFileServices faults;
        ScopedFileServices use(faults);
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtBegin));
        ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
        // Begin has already created the empty target, so the next removal of that name is the one
        // in Discard or in the failed Keep.
        Arm(At::TakingAway, SaveByRename);
        if (keep) {
            // Makes the placing itself fail, so Keep has to give up and take back the file that
            // Begin created.
            faults.Inject(Op::Replace, 1, FaultKind::Fail, FileError::DiskFull);
            EXPECT_FALSE(replacement.Keep());
        } else {
            replacement.Discard();
        }
        EXPECT_EQ(g_step, nullptr) << "the step never came";
        EXPECT_EQ(ReadFileBytes("target"), "another program's work");
        EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    }
}

TEST_P(ReplacementRace, TheSignalHandlerRemovesTheCreatedTargetOnlyWhileItIsAtTheName) {
    ScopedTempDir dir;
    // Output still in the buffers would otherwise be copied into the child along with the rest of
    // its memory.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test framework: it ends by the signal, with 1 if Begin
    // fails, or with 2 if raise returns.
    if (child == 0) {
        InstallReplacementSignalCleanup();
        ReplacementFile replacement;
        if (!replacement.Begin("target", TargetPolicy::CreateAtBegin)) std::_Exit(1);
        // The handler runs inside the raise below, at a known point of this one thread, and the
        // step runs within the handler when it takes "target" away.
        Arm(At::TakingAway, SaveByRename);
        ::raise(SIGTERM);
        std::_Exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The cleanup must still let SIGTERM end the process, so either exit status of the child fails
    // here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(ReadFileBytes("target"), "another program's work");
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
}

TEST_P(ReplacementRace, AFileSavedOverTheLinkKestramDeletesStays) {
    ScopedTempDir dir;
    WriteFileBytes("linked", "linked");
    fs::create_symlink("linked", "target");
    // Armed before Begin, unlike in the other tests, because here it is Begin that takes the link
    // away.
    Arm(At::TakingAway, SaveByRename);
    ReplacementFile replacement;
    EXPECT_FALSE(replacement.Begin("target", TargetPolicy::CreateAtBegin));
    EXPECT_EQ(g_step, nullptr) << "the step never came";
    // The rename replaces the link itself and not the file it points to, so a regular file is now
    // at the name and "linked" keeps its bytes.
    EXPECT_FALSE(fs::is_symlink("target"));
    EXPECT_EQ(ReadFileBytes("target"), "another program's work");
    EXPECT_EQ(ReadFileBytes("linked"), "linked");
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{"linked", "target"}));
}

TEST_P(ReplacementRace, AKillRightAfterTheExchangeLeavesOnlyWhatTheNextRunClears) {
    ScopedTempDir dir;
    WriteFileBytes("probe", "");
    // Tries out whether files here take user attributes; without them the next run is not expected
    // to clear the leftover checked below.
    if (::setxattr("probe", "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: leftovers stay for the user";
    }
    fs::remove("probe");
    WriteFileBytes("target", "old");
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Ends the child at once, without destructors or any further step of Keep, as a kill
        // would. Status 86 tells this end from the 1 below.
        Arm(At::AfterExchange, [] { std::_Exit(86); });
        ReplacementFile replacement;
        bool begun = replacement.Begin("target", TargetPolicy::CreateAtKeep) &&
                     WriteAll(replacement.File(), "new");
        if (begun) replacement.Keep();
        // Reached if Begin or the write fails, and also if Keep returns without having exchanged
        // names.
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    EXPECT_EQ(ReadFileBytes("target"), "new");
    // The exchange put "new" at "target" and the old file at the name the new one had, so two
    // files are left.
    ASSERT_EQ(ListTree(".").size(), 2u) << "the old file under a fresh name";

    ReplacementFile next;
    ASSERT_TRUE(next.Begin("target", TargetPolicy::CreateAtKeep));
    ASSERT_TRUE(WriteAll(next.File(), "next"));
    ASSERT_TRUE(next.Keep());
    // One file left means that this second replacement cleared the killed one's leftover as well
    // as its own temporary.
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    EXPECT_EQ(ReadFileBytes("target"), "next");
}

}  // namespace
}  // namespace platform::testing
