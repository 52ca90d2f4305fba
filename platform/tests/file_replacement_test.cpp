// Replace puts a complete file in place of another in one step, and
// FileReplacement builds the safe replacement of a file on it: the target
// held meanwhile, leftovers of killed runs cleared, the old file kept byte
// for byte whenever the replacement does not complete.
#include "platform/file_replacement.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// Takes the write bits of owner, group and others and leaves the rest, so that the tests can still
// read the file back.
void MakeReadOnly(const char* name) {
    fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// Covers both cases: with no file of that name Replace acts as a plain move, otherwise the old
// content must vanish entirely.
TEST(Replace, PutsTheNewFileInPlaceWhetherOrNotTheOldOneExists) {
    ScopedTempDir dir;
    WriteFileBytes("new", "new");
    ASSERT_TRUE(Files().Replace("new", "missing", nullptr));
    EXPECT_EQ(ReadFileBytes("missing"), "new");

    // The old file is far longer than the new one, so a replacement that only wrote over its start
    // would leave a tail and fail the comparison.
    WriteFileBytes("old", std::string(5000, 'o'));
    // The first Replace used up "new", so it has to be made again.
    WriteFileBytes("new", "new");
    ASSERT_TRUE(Files().Replace("new", "old", nullptr));
    EXPECT_EQ(ReadFileBytes("old"), "new");
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{"missing", "old"}));
}

#ifndef _WIN32  // where files have permission bits
TEST(Replace, TheNewFileKeepsTheOldOnesPermissions) {
    ScopedTempDir dir;
    WriteFileBytes("old", "old");
    // Mode 0640 differs from the 0644 that a new file gets under a common umask, so keeping it
    // cannot come about by chance.
    const auto mine = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions("old", mine);
    WriteFileBytes("new", "new");
    ASSERT_TRUE(Files().Replace("new", "old", nullptr));
    EXPECT_EQ(fs::status("old").permissions(), mine);
}
#endif

TEST(Replace, EndsTheCallersHoldOfTheOldFile) {
    ScopedTempDir dir;
    WriteFileBytes("old", "old");
    WriteFileBytes("new", "new");
    Handle hold;
    ASSERT_TRUE(
        Files().Open("old", Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, &hold));
    // Replace takes the hold by pointer and ends it, which is why this test never closes `hold`
    // itself.
    ASSERT_TRUE(Files().Replace("new", "old", &hold));
    EXPECT_EQ(ReadFileBytes("old"), "new");
    Handle again;
    // An exclusive open succeeds only if nothing still holds the file that now has the name.
    ASSERT_TRUE(Files().Open("old", Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting,
                             &again));
    Files().Close(again);
}

TEST(Replace, RefusesADirectoryOrAReadOnlyTargetAndChangesNothing) {
    ScopedTempDir dir;
    fs::create_directory("folder");
    WriteFileBytes("folder/inside", "kept");
    WriteFileBytes("readonly", "kept");
    MakeReadOnly("readonly");
    WriteFileBytes("new", "new");
    // Both rounds use the same "new", so the first refusal has to leave it in place for the
    // second.
    for (const char* target : {"folder", "readonly"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(Files().Replace("new", target, nullptr));
        EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
        EXPECT_EQ(ReadFileBytes("new"), "new");
    }
    EXPECT_EQ(ReadFileBytes("folder/inside"), "kept");
    EXPECT_EQ(ReadFileBytes("readonly"), "kept");
}

// The refusal must come without touching the content, since Exclusive with ReadWrite would
// otherwise suit an open that truncates.
TEST(CreateNew, NeverOpensAFileThatExists) {
    ScopedTempDir dir;
    WriteFileBytes("there", "user's");
    Handle file;
    EXPECT_FALSE(
        Files().Open("there", Access::ReadWrite, Share::Exclusive, Disposition::CreateNew, &file));
    EXPECT_EQ(Files().LastError(), FileError::AlreadyExists);
    EXPECT_EQ(ReadFileBytes("there"), "user's");
    ASSERT_TRUE(
        Files().Open("fresh", Access::ReadWrite, Share::Exclusive, Disposition::CreateNew, &file));
    Files().Close(file);
    EXPECT_EQ(ReadFileBytes("fresh"), "");
}

// Fills a file that must exist already, such as the temporary that Begin creates; OpenExisting
// makes this fail if it does not. The result is true only if every byte was written and the close
// succeeded.
bool WriteWhole(const char* name, const std::string& bytes) {
    Handle file;
    if (!Files().Open(name, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting,
                      &file)) {
        return false;
    }
    std::uint32_t done = 0;
    bool written =
        Files().Write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
        done == bytes.size();
    // Close stands first in the condition, so the handle is released even when the write failed.
    return Files().Close(file) && written;
}

TEST(FileReplacement, HoldsTheTargetUntilTheCompleteFileTakesItsPlace) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin("target"));
    Handle other;
    // Even a reader willing to share is refused, so the hold that Begin takes is an exclusive one;
    // a second replacement of the same target fails for the same reason.
    EXPECT_FALSE(
        Files().Open("target", Access::Read, Share::Read, Disposition::OpenExisting, &other));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    FileReplacement second;
    EXPECT_FALSE(second.Begin("target"));
    EXPECT_EQ(second.Error(), FileError::SharingViolation);

    // The new content goes to the temporary under its own name and is closed again before Commit
    // puts it in place.
    ASSERT_TRUE(WriteWhole(replacement.TemporaryPath(), "new"));
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ReadFileBytes("target"), "new");
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
}

TEST(FileReplacement, AnAbandonedReplacementLeavesWhatWasThere) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "old target" : "no target");
        ScopedTempDir dir;
        if (existed) WriteFileBytes("target", "old");
        {
            // The inner scope ends without a Commit, so the destructor does the clearing up before
            // the checks below run.
            FileReplacement replacement;
            ASSERT_TRUE(replacement.Begin("target"));
            ASSERT_TRUE(WriteWhole(replacement.TemporaryPath(), "part"));
        }
        // With no target before, the directory must end up empty: neither the partial temporary
        // nor a placeholder for the target may stay.
        EXPECT_EQ(ListTree("."),
                  existed ? std::vector<std::string>{"target"} : std::vector<std::string>{});
        if (existed) {
            EXPECT_EQ(ReadFileBytes("target"), "old");
        }
    }
}

TEST(FileReplacement, RefusesTargetsThatCannotBeReplacedAndChangesNothing) {
    ScopedTempDir dir;
    fs::create_directory("folder");
    WriteFileBytes("readonly", "kept");
    MakeReadOnly("readonly");
    WriteFileBytes("held", "kept");
    Handle hold;
    // A hold that shares reading is enough to make Begin refuse, as it needs the target for
    // itself.
    ASSERT_TRUE(Files().Open("held", Access::Read, Share::Read, Disposition::OpenExisting, &hold));
    for (const char* target : {"folder", "readonly", "held"}) {
        SCOPED_TRACE(target);
        FileReplacement replacement;
        EXPECT_FALSE(replacement.Begin(target));
        EXPECT_NE(replacement.Error(), FileError::None);
    }
    Files().Close(hold);
    EXPECT_EQ(ReadFileBytes("readonly"), "kept");
    EXPECT_EQ(ReadFileBytes("held"), "kept");
    // The list also shows that a refused Begin leaves no temporary of its own.
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{"folder", "held", "readonly"}));
}

TEST(FileReplacement, ClearsLeftoversOfKilledRunsAndNothingElse) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    // Every slot is taken, from 0 to kTemporarySlots - 1, so Begin cannot succeed by merely
    // picking a free name: it has to clear or reuse a leftover.
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        WriteFileBytes(TemporaryName("target", slot), "left by a killed run");
    }
    // These two names resemble temporaries but are none, and must survive with the target.
    WriteFileBytes("target.partial", "mine");
    WriteFileBytes("target.~9", "mine");
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin("target"));
    ASSERT_TRUE(WriteWhole(replacement.TemporaryPath(), "new"));
    ASSERT_TRUE(replacement.Commit());
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{"target", "target.partial", "target.~9"}));
}

TEST(FileReplacement, AFailedReplaceKeepsTheOldFileAndRemovesTheNewOne) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    FaultInjectingFileServices faults;
    ScopedFileServices use(faults);
    // Begin and the write do not call Replace on the injector's count, so the fault waits for
    // Commit. With no kind or error given, the call fails with Io, as checked below.
    faults.Inject(Op::Replace, 1);
    FileReplacement replacement;
    ASSERT_TRUE(replacement.Begin("target"));
    ASSERT_TRUE(WriteWhole(replacement.TemporaryPath(), "new"));
    EXPECT_FALSE(replacement.Commit());
    EXPECT_EQ(replacement.Error(), FileError::Io);
    EXPECT_EQ(ReadFileBytes("target"), "old");
    // The replacement is still alive here, so the failed Commit itself removed the temporary and
    // let go of the target, without waiting for the destructor.
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
    EXPECT_EQ(faults.LiveHandles(), 0);
}

}  // namespace
}  // namespace platform::testing
