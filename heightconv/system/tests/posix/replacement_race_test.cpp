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

#include "heightconv/system/posix/temporary_file_posix.h"
#include "heightconv/system/replacement_file.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

// Where the other program's step comes, once.
enum class At {
    // The resting state, to which TearDown returns.
    Nowhere,
    Placing,        // just before a rename or exchange onto "target"
    TakingAway,     // just before a temporary's name is unlinked or renamed away
    AfterExchange,  // just after two names were exchanged
};
At g_at = At::Nowhere;
std::function<void(const char*)> g_step;  // given the name the call is on
// An exchange of names fails with this, as on a file system without one; 0
// leaves it working.
int g_exchangeError = 0;

// Compares the last path component, so "target", "./target" and an absolute path ending in
// "/target" all match.
bool IsTarget(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash ? slash + 1 : path, "target") == 0;
}

bool IsTemporary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strncmp(slash ? slash + 1 : path, ".~lt", 4) == 0;
}

// The step is taken out of g_step before it runs. Steps call rename themselves and so come back
// here through the wrappers, where the emptied g_step keeps them from starting again. An empty
// g_step also tells a test that its step has run.
void Intrude(At at, const char* path) {
    if (g_step && g_at == at) std::exchange(g_step, nullptr)(path);
}

template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    if (IsTarget(to) && !IsTarget(from)) Intrude(At::Placing, to);
    if (IsTemporary(from)) Intrude(At::TakingAway, from);
    return real(from, to);
}

extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    // An exchange leaves a file at both names, so the temporary's name is not being taken away by
    // it.
    bool exchange = (flags & RENAME_EXCHANGE) != 0;
    if (IsTarget(to) && !IsTarget(from)) Intrude(At::Placing, to);
    if (IsTemporary(from) && !exchange) Intrude(At::TakingAway, from);
    // The pretended failure returns before the real call, so no name changes, as with a file
    // system that refuses. The Placing step above has already had its turn.
    if (exchange && g_exchangeError != 0) {
        errno = g_exchangeError;
        return -1;
    }
    int result = real(fromDir, from, toDir, to, flags);
    // Runs only after an exchange that succeeded, when the old target lies under the other name.
    if (result == 0 && exchange) Intrude(At::AfterExchange, to);
    return result;
}

extern "C" int unlink(const char* path) noexcept {
    static const auto real = Real<int (*)(const char*)>("unlink");
    if (IsTemporary(path)) Intrude(At::TakingAway, path);
    return real(path);
}

namespace heightconv::system::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// A short write counts as a failure, so a test cannot go on with half its bytes.
bool WriteAll(Handle file, const std::string& bytes) {
    std::uint32_t done = 0;
    return Files().Write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
           done == bytes.size();
}

// Another program saves its work at `name` as editors do: a file of its
// own, renamed over the name.
void SaveByRename(const char* name) {
    WriteFileBytes("saved", "another program's work");
    // This goes through the wrapper above as well, which is harmless because Intrude has already
    // emptied g_step.
    ASSERT_EQ(::rename("saved", name), 0);
}

void Arm(At at, std::function<void(const char*)> step) {
    g_at = at;
    g_step = std::move(step);
}

class ConverterReplacementRace : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { UseNamedTemporariesOnly(GetParam()); }
    // The hooks are globals of the whole process. A step that was armed but not reached would
    // otherwise fire in a later test.
    void TearDown() override {
        UseNamedTemporariesOnly(false);
        g_step = nullptr;
        g_at = At::Nowhere;
        g_exchangeError = 0;
    }
};

INSTANTIATE_TEST_SUITE_P(Temporaries, ConverterReplacementRace, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Named" : "Unnamed";
                         });

TEST_P(ConverterReplacementRace, AFileSavedByRenameJustBeforeKeepPlacesOursIsNeverReplaced) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target"));
    ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
    // The other program's file arrives after Begin saw "old" and just before Keep acts on the
    // name, the moment at which a check made earlier no longer helps.
    Arm(At::Placing, SaveByRename);
    EXPECT_FALSE(replacement.Keep());
    EXPECT_EQ(replacement.Error(), FileError::SharingViolation);
    // Without this the test could pass for the wrong reason, with the wrapper not reached at all.
    EXPECT_EQ(g_step, nullptr) << "the step never came";
    EXPECT_EQ(ReadFileBytes("target"), "another program's work");
    // Neither our temporary nor the helper name "saved" may be left over.
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
}

TEST_P(ConverterReplacementRace, WithoutAnExchangeOfNamesTheReplacementStillWorks) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "an old file" : "a new name");
        ScopedTempDir dir;
        if (existed) WriteFileBytes("target", "old");
        // From here each exchange is refused, so Keep has to put the file in place another way,
        // both over an old file and at a new name.
        g_exchangeError = EINVAL;  // as some file systems answer
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target"));
        ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
        ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
        EXPECT_EQ(ReadFileBytes("target"), "ours");
        EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    }
}

TEST_P(ConverterReplacementRace, AFileThatTakesANamedTemporarysNameIsNeverRemoved) {
    if (!GetParam()) GTEST_SKIP() << "an unnamed temporary has no name to take";
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    std::string taken;
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target"));
    ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
    // Records the name as it is about to be removed and puts a foreign file there. Discard must
    // then notice that the file at the name is no longer its own.
    Arm(At::TakingAway, [&taken](const char* name) {
        taken = name;
        SaveByRename(name);
    });
    replacement.Discard();
    ASSERT_FALSE(taken.empty()) << "the step never came";
    EXPECT_EQ(ReadFileBytes(taken), "another program's work");
    EXPECT_EQ(ReadFileBytes("target"), "old");
    // These are the target and the foreign file. Our temporary went when the rename replaced it.
    EXPECT_EQ(ListTree(".").size(), 2u);
}

TEST_P(ConverterReplacementRace, TheSignalHandlerRemovesANamedTemporaryOnlyWhileItIsAtItsName) {
    if (!GetParam()) GTEST_SKIP() << "an unnamed temporary has no name to take";
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    // Empties the output buffers first, so the child inherits no pending text that it could print
    // a second time.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Installed in the child alone, so the test process keeps its own signal handling.
        InstallReplacementSignalCleanup();
        ReplacementFile replacement;
        if (!replacement.Begin("target")) std::_Exit(1);
        Arm(At::TakingAway, SaveByRename);
        ::raise(SIGTERM);
        // Reached only if the signal did not end the child, which the parent's WIFSIGNALED check
        // then reports.
        std::_Exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of SIGTERM itself, so a handler that cleans up and then exits normally
    // would fail here.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(ReadFileBytes("target"), "old");
    std::vector<std::string> left = ListTree(".");
    ASSERT_EQ(left.size(), 2u) << "the file saved at the temporary's name stays";
    // The temporary's name is not known to the parent, so the entry that is not "target" is taken.
    EXPECT_EQ(ReadFileBytes(left[0] == "target" ? left[1] : left[0]), "another program's work");
}

TEST_P(ConverterReplacementRace, AKillRightAfterTheExchangeLeavesOnlyWhatTheNextRunClears) {
    ScopedTempDir dir;
    WriteFileBytes("probe", "");
    // Tries whether user attributes can be set in this directory. Where they cannot, leftovers are
    // not cleared and the rest of the test would not apply.
    if (::setxattr("probe", "user.probe", "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here: leftovers stay for the user";
    }
    fs::remove("probe");
    WriteFileBytes("target", "old");
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Leaves with _Exit inside the wrapper, so no destructor cleans up, much as if the process
        // were killed. Code 86 tells the parent that the exchange was reached, while 1 means it
        // was not.
        Arm(At::AfterExchange, [](const char*) { std::_Exit(86); });
        ReplacementFile replacement;
        if (replacement.Begin("target") && WriteAll(replacement.File(), "new")) replacement.Keep();
        std::_Exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << status;
    EXPECT_EQ(ReadFileBytes("target"), "new");
    ASSERT_EQ(ListTree(".").size(), 2u) << "the old file under a fresh name";

    // A later replacement of the same target has to clear the leftover by the time Keep returns,
    // and still place its own bytes.
    ReplacementFile next;
    ASSERT_TRUE(next.Begin("target"));
    ASSERT_TRUE(WriteAll(next.File(), "next"));
    ASSERT_TRUE(next.Keep());
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    EXPECT_EQ(ReadFileBytes("target"), "next");
}

}  // namespace
}  // namespace heightconv::system::testing
