// ReplacementFile: the target held, the new content put in place only when
// complete, and nothing touched that the run did not make.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

#ifdef _WIN32
#include "platform/win32/windows_api.h"
#else
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "platform/posix/temporary_file_posix.h"
#endif

namespace platform::testing {
namespace {

namespace fs = std::filesystem;

// Only the three write bits go; perm_options::remove leaves the read and execute bits as they
// were. On POSIX, root can still open such a file for writing, so a refusal that relied on a
// failing open would not show up when the tests run as root.
void MakeReadOnly(const char* name) {
    fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// A short write counts as a failure just as a refused one does, because `done` must equal the full
// length. The length is passed as 32 bits, so the content has to stay below 4 GiB.
bool WriteAll(Handle file, const std::string& bytes) {
    std::uint32_t done = 0;
    return Files().Write(file, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done) &&
           done == bytes.size();
}

// Names of every form a temporary has had or has beside a target: the old
// slots, the converters' old form and the form of today's named temporaries.
std::vector<std::string> TemporaryLookalikes(const std::string& target) {
    // The middle names do not depend on `target`: twelve zeros and twelve f's are the two ends of
    // the hexadecimal range after ".~lt", and the bare prefix is a near miss.
    return {target + ".~0",      target + ".~1",     target + ".~2",     target + ".~3",
            target + ".~1234-1", ".~lt000000000000", ".~ltffffffffffff", ".~lt",
            target + ".tmp"};
}

// Runs each case twice on POSIX: with unnamed temporaries and with the named
// ones of a file system that has none.
class Replacement : public ::testing::TestWithParam<bool> {
  protected:
    // The parameter is true for named temporaries. On Windows the true round is skipped, since it
    // would only repeat the false one.
    void SetUp() override {
#ifndef _WIN32
        UseNamedTemporariesOnly(GetParam());
#else
        if (GetParam()) GTEST_SKIP() << "Windows temporaries are always named";
#endif
    }
    // GoogleTest runs this even when the body ended early at a failed ASSERT or a skip, so the
    // named-only setting cannot leak into the next test.
    void TearDown() override {
#ifndef _WIN32
        UseNamedTemporariesOnly(false);
#endif
    }
};

// The suffix makes a failing round readable, as in
// "Temporaries/Replacement.HoldsTheTargetUntilKeep/Named". GoogleTest wants these suffixes unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Temporaries, Replacement, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Named" : "Unnamed";
                         });

// The order matters: the first test passes over cases with `start >= Start::Link` where links
// cannot be made, so the kinds that need a link must stay last.
enum class Start { Missing, File, Link, DanglingLink };

// One row of the table in TargetCases. Both lists leave out the lookalike files, which
// WithLookalikes adds before the comparison.
struct TargetCase {
    const char* name;
    Start start;
    TargetPolicy policy;
    // What the directory holds after a kept and after a discarded replacement.
    std::vector<std::string> afterKeep;
    std::vector<std::string> afterDiscard;
};

// Works in the current directory, which must be empty. For DanglingLink "nowhere" is never
// created, so fs::exists("target") is false although the link itself is there; for Link "linked"
// holds content that must survive the replacement.
void Prepare(Start start) {
    switch (start) {
        case Start::Missing:
            break;
        case Start::File:
            WriteFileBytes("target", "old");
            break;
        case Start::Link:
            WriteFileBytes("linked", "linked");
            fs::create_symlink("linked", "target");
            break;
        case Start::DanglingLink:
            fs::create_symlink("nowhere", "target");
            break;
    }
}

// The two policies differ where a link stands at the name. CreateAtKeep leaves it alone until
// Keep, so a discard still finds it; CreateAtBegin deletes it at once, so a discard leaves only
// "linked", or nothing for a dangling link. A regular file survives a discard under either policy.
std::vector<TargetCase> TargetCases() {
    using V = std::vector<std::string>;
    return {
        {"missing, created at keep", Start::Missing, TargetPolicy::CreateAtKeep, V{"target"}, V{}},
        {"missing, created at begin", Start::Missing, TargetPolicy::CreateAtBegin, V{"target"},
         V{}},
        {"file, at keep", Start::File, TargetPolicy::CreateAtKeep, V{"target"}, V{"target"}},
        {"file, at begin", Start::File, TargetPolicy::CreateAtBegin, V{"target"}, V{"target"}},
        {"link, at keep", Start::Link, TargetPolicy::CreateAtKeep, V{"linked", "target"},
         V{"linked", "target"}},
        {"link, at begin", Start::Link, TargetPolicy::CreateAtBegin, V{"linked", "target"},
         V{"linked"}},
        {"dangling link, at keep", Start::DanglingLink, TargetPolicy::CreateAtKeep, V{"target"},
         V{"target"}},
        {"dangling link, at begin", Start::DanglingLink, TargetPolicy::CreateAtBegin, V{"target"},
         V{}},
    };
}

// Creating a symbolic link on Windows takes a privilege or developer mode, so the link cases are
// not run there.
bool SymlinksAvailable() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
}

// The vectors are compared element by element, so the order counts. Sorting is by byte value:
// ".~lt" comes before "target", and "target.tmp" before "target.~0" because 't' is less than '~'.
std::vector<std::string> WithLookalikes(std::vector<std::string> names) {
    for (const std::string& name : TemporaryLookalikes("target")) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Each of the eight table rows runs once kept and once discarded, in a directory of its own, so
// one round's leftovers cannot hide or cause a failure in another.
TEST_P(Replacement, KeepPutsTheNewFileInPlaceAndDiscardLeavesWhatWasThere) {
    for (const TargetCase& c : TargetCases()) {
        if (c.start >= Start::Link && !SymlinksAvailable()) continue;
        for (bool keep : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (keep ? ", kept" : ", discarded"));
            ScopedTempDir dir;
            Prepare(c.start);
            // A user's files of every temporary form stay whatever happens.
            for (const std::string& name : TemporaryLookalikes("target")) {
                WriteFileBytes(name, "user's " + name);
            }
            {
                // No call to Discard is made when `keep` is false: leaving this block destroys the
                // begun replacement, and that alone must undo it. The checks of the directory
                // therefore have to stay outside the block.
                ReplacementFile replacement;
                ASSERT_TRUE(replacement.Begin("target", c.policy)) << int(replacement.Error());
                EXPECT_EQ(replacement.GetState(), ReplacementFile::State::Begun);
                // A link does not count as an existing target, not even one that leads to an
                // existing file.
                EXPECT_EQ(replacement.TargetExisted(), c.start == Start::File);
                // Nothing appears at the name before Keep unless asked to.
                if (c.start == Start::Missing) {
                    EXPECT_EQ(fs::exists("target"), c.policy == TargetPolicy::CreateAtBegin);
                }
                ASSERT_TRUE(WriteAll(replacement.File(), "new"));
                if (keep) {
                    ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
                    EXPECT_EQ(replacement.GetState(), ReplacementFile::State::Kept);
                }
            }
            EXPECT_EQ(ListTree("."), WithLookalikes(keep ? c.afterKeep : c.afterDiscard));
            for (const std::string& name : TemporaryLookalikes("target")) {
                EXPECT_EQ(ReadFileBytes(name), "user's " + name);
            }
            if (keep) {
                EXPECT_EQ(ReadFileBytes("target"), "new");
            }
            if (!keep && c.start == Start::File) {
                EXPECT_EQ(ReadFileBytes("target"), "old");
            }
            // The content behind the link is unchanged while "target" reads "new" after a Keep:
            // the link itself was replaced and never written through.
            if (c.start == Start::Link) {
                EXPECT_EQ(ReadFileBytes("linked"), "linked");
            }
        }
    }
}

// The hold taken by Begin shuts out readers as well as writers, and it lasts until Keep has put
// the new file in place.
TEST_P(Replacement, HoldsTheTargetUntilKeep) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtKeep));
    Handle other;
    // This opener asks only to read and would share with other readers, so its refusal shows that
    // the hold is exclusive.
    EXPECT_FALSE(
        Files().Open("target", Access::Read, Share::Read, Disposition::OpenExisting, &other));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    // A second run on the same target fails clearly and takes nothing away.
    for (TargetPolicy policy : {TargetPolicy::CreateAtKeep, TargetPolicy::CreateAtBegin}) {
        ReplacementFile second;
        EXPECT_FALSE(second.Begin("target", policy));
        EXPECT_EQ(second.Error(), FileError::SharingViolation);
        // A failed Begin leaves the object Idle, as if it had never been started, whereas a failed
        // Keep leaves it Discarded.
        EXPECT_EQ(second.GetState(), ReplacementFile::State::Idle);
    }
    ASSERT_TRUE(WriteAll(replacement.File(), "new"));
    ASSERT_TRUE(replacement.Keep());
    EXPECT_EQ(ReadFileBytes("target"), "new");
    // An exclusive open succeeds while `replacement` is still alive, so Keep itself must give up
    // the hold and not leave that to the destructor.
    ASSERT_TRUE(Files().Open("target", Access::ReadWrite, Share::Exclusive,
                             Disposition::OpenExisting, &other));
    Files().Close(other);
}

// With no old file and CreateAtKeep there is nothing at the name to hold, so another program can
// create it between Begin and Keep. Keep must then fail instead of overwriting, and its own
// temporary must be gone while the object still exists.
TEST_P(Replacement, ANameCreatedMeanwhileIsNeverReplaced) {
    ScopedTempDir dir;
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtKeep));
    ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
    WriteFileBytes("target", "someone else's");
    EXPECT_FALSE(replacement.Keep());
    EXPECT_EQ(replacement.Error(), FileError::AlreadyExists);
    EXPECT_EQ(replacement.GetState(), ReplacementFile::State::Discarded);
    EXPECT_EQ(ReadFileBytes("target"), "someone else's");
    EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
}

TEST_P(Replacement, RefusesTargetsThatCannotBeReplacedAndChangesNothing) {
    ScopedTempDir dir;
    fs::create_directory("folder");
    WriteFileBytes("readonly", "kept");
    MakeReadOnly("readonly");
    WriteFileBytes("held", "kept");
    Handle hold;
    // A reader that shares with other readers is enough to block Begin, because a replacement
    // needs the target to itself.
    ASSERT_TRUE(Files().Open("held", Access::Read, Share::Read, Disposition::OpenExisting, &hold));
    for (TargetPolicy policy : {TargetPolicy::CreateAtKeep, TargetPolicy::CreateAtBegin}) {
        for (const char* target : {"folder", "readonly", "held"}) {
            SCOPED_TRACE(target);
            ReplacementFile replacement;
            EXPECT_FALSE(replacement.Begin(target, policy));
            EXPECT_NE(replacement.Error(), FileError::None);
            // Calling Keep after a failed Begin is refused and overwrites the error with
            // InvalidFile. A caller that wants the cause of the failure must read Error before it
            // calls Keep.
            EXPECT_FALSE(replacement.Keep());
            EXPECT_EQ(replacement.Error(), FileError::InvalidFile);
        }
    }
    Files().Close(hold);
    EXPECT_EQ(ReadFileBytes("readonly"), "kept");
    EXPECT_EQ(ReadFileBytes("held"), "kept");
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{"folder", "held", "readonly"}));
}

// A name of 255 is the usual limit for one path component. A temporary named by adding a suffix
// such as ".~1234-1" (8 characters) to the target would still fit at 247, giving 255, but not at
// 250, giving 258. The name of a temporary must not grow with that of the target.
TEST_P(Replacement, TheLongestNamesCanBeReplaced) {
    ScopedTempDir dir;
    for (std::size_t length : {240u, 247u, 250u, 255u}) {
        std::string name(length, 'n');
        // The order false, true is needed: the first round creates the file and the second
        // replaces it, so no separate set-up is made for the existing case.
        for (bool existed : {false, true}) {
            SCOPED_TRACE(std::to_string(length) + (existed ? " existing" : " new"));
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin(name.c_str(), TargetPolicy::CreateAtKeep));
            ASSERT_TRUE(WriteAll(replacement.File(), name));
            ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
            EXPECT_EQ(ReadFileBytes(name), name);
        }
        fs::remove(name);
    }
}

// The first call of one kind fails in each round. Whichever step meets it, the injected error must
// reach the caller unchanged, the old state must be back and no handle may stay open.
TEST_P(Replacement, AFailureOfAnyCallLeavesWhatWasThereAndNothingOpen) {
    for (Op op : {Op::Inspect, Op::Open, Op::CreateTemporary, Op::Replace}) {
        for (bool existed : {true, false}) {
            SCOPED_TRACE(std::string(OpName(op)) + (existed ? ", old target" : ", no target"));
            ScopedTempDir dir;
            if (existed) WriteFileBytes("target", "old");
            FaultInjectingFileServices faults;
            {
                // Declared before `replacement` and so destroyed after it: the clean-up in the
                // destructor of the replacement still goes through the counting services.
                // LiveHandles is read only after the block for the same reason.
                ScopedFileServices use(faults);
                faults.Inject(op, 1);
                ReplacementFile replacement;
                // Depending on the operation, the fault strikes in Begin or not until Keep. If
                // Begin gets through, Keep has to be the step that fails.
                if (replacement.Begin("target", TargetPolicy::CreateAtBegin)) {
                    ASSERT_TRUE(WriteAll(replacement.File(), "new"));
                    EXPECT_FALSE(replacement.Keep());
                }
                EXPECT_EQ(replacement.Error(), FileError::Io);
            }
            EXPECT_EQ(faults.LiveHandles(), 0);
            EXPECT_EQ(ListTree("."),
                      existed ? std::vector<std::string>{"target"} : std::vector<std::string>{});
            if (existed) {
                EXPECT_EQ(ReadFileBytes("target"), "old");
            }
        }
    }
}

// Another program saves its work at "target" as editors do: a file of its
// own, renamed over the name.
void SaveByRename() {
    // The bytes are complete before the rename, and afterwards "target" refers to a different file
    // from the one a run created or held there. Removing by name at that point would delete this
    // work.
    WriteFileBytes("saved", "another program's work");
    fs::rename("saved", "target");
}

// A target made by Begin must be removed before its hold is given up. If the hold were closed
// first and the name removed after, a file saved in between would be deleted in its place. Both
// endings that have to remove it are tried.
TEST_P(Replacement, TheCreatedTargetGoesWhileHeldSoAFileSavedOnceTheHoldEndsStays) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "a Keep that fails" : "a Discard");
        ScopedTempDir dir;
        FaultInjectingFileServices faults;
        ScopedFileServices use(faults);
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtBegin));
        ASSERT_TRUE(WriteAll(replacement.File(), "ours"));
        if (keep) {
            // A full disk, say, in the step that puts the file in place.
            faults.Inject(Op::Replace, 1, FaultKind::Fail, FileError::DiskFull);
            faults.IntrudeAfter({Op::Replace}, SaveByRename);
            EXPECT_FALSE(replacement.Keep());
        } else {
            // The save is tied to the close as well as to the removal of the held file, as both
            // bear on when the hold ends.
            faults.IntrudeAfter({Op::Close, Op::RemoveHeld}, SaveByRename);
            replacement.Discard();
        }
        EXPECT_EQ(ReadFileBytes("target"), "another program's work");
        EXPECT_EQ(ListTree("."), std::vector<std::string>{"target"});
        // `replacement` is still in scope here, so Discard and the failed Keep must have closed
        // everything themselves.
        EXPECT_EQ(faults.LiveHandles(), 0);
    }
}

TEST_P(Replacement, KestramsOutputIsANewFileWhateverTheOldOneWas) {
    // KESTRAM deletes qel_out.prp and creates it again.
    ScopedTempDir dir;
    // Made by the same process under the same umask and in the same directory, this file is the
    // yardstick for the mode, owner and group of a newly created one.
    WriteFileBytes("fresh", "");
    WriteFileBytes("target", "old");
#ifdef _WIN32
    ASSERT_TRUE(::SetFileAttributesA("target", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
#else
    ASSERT_EQ(::chmod("target", 0600), 0);
    // False where the file system has no user attributes; the check at the end is then left out
    // instead of failing.
    bool xattrs = ::setxattr("target", "user.origin", "level 3", 7, 0) == 0;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown("target", 4321, 4322), 0);
    }
#endif
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtBegin));
    EXPECT_TRUE(replacement.TargetExisted());
    ASSERT_TRUE(WriteAll(replacement.File(), "new"));
    ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
    EXPECT_EQ(ReadFileBytes("target"), "new");
#ifdef _WIN32
    EXPECT_EQ(::GetFileAttributesA("target") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0u);
#else
    struct stat fresh;
    struct stat after;
    ASSERT_EQ(::stat("fresh", &fresh), 0);
    ASSERT_EQ(::stat("target", &after), 0);
    // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type. The old
    // file had 0600, so a mode carried over from it would show unless the umask happens to give
    // the same.
    EXPECT_EQ(after.st_mode & 07777, fresh.st_mode & 07777);
    EXPECT_EQ(after.st_uid, fresh.st_uid);
    EXPECT_EQ(after.st_gid, fresh.st_gid);
    if (xattrs) {
        // With a size of 0 getxattr gives the length of an attribute that exists, so a negative
        // result means that the new file does not have it.
        EXPECT_LT(::getxattr("target", "user.origin", nullptr, 0), 0);
    }
#endif
}

#ifdef _WIN32
// The counterpart of the test before it: with CreateAtKeep the hidden attribute must pass to the
// new file, while CreateAtBegin drops it.
TEST_P(Replacement, TheNewFileKeepsTheOldOnesAttributes) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ASSERT_TRUE(::SetFileAttributesA("target", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtKeep));
    ASSERT_TRUE(WriteAll(replacement.File(), "new"));
    ASSERT_TRUE(replacement.Keep());
    EXPECT_EQ(ReadFileBytes("target"), "new");
    EXPECT_TRUE(::GetFileAttributesA("target") & FILE_ATTRIBUTE_HIDDEN);
}
#endif

#ifndef _WIN32
// What makes a file the user's: owner and group, mode, extended attributes
// and the ACL they carry.

constexpr uid_t kOtherUser = 4321;
// No account or group entry is needed for these numbers, since chown, setgid and setuid accept
// plain ids from root.
constexpr gid_t kOtherGroup = 4322;

// A POSIX ACL as the kernel stores it in system.posix_acl_access: the owner
// rw, user 1234 r, the group r, mask r, others nothing.
std::string AccessAcl() {
    // Two 16-bit fields and one 32-bit field make 8 bytes without padding, so the array can be
    // copied out as raw bytes. The whole value is 4 + 5 * 8 = 44 bytes.
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    // The kernel wants the entries in this order, by rising tag; 0xFFFFFFFF stands where an entry
    // has no id. With an ACL the group bits of the mode show the mask, so these entries give 0640,
    // the same mode that the test sets by chmod.
    const Entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                             {0x02, 4, 1234},
                             {0x04, 4, 0xFFFFFFFF},
                             {0x10, 4, 0xFFFFFFFF},
                             {0x20, 0, 0xFFFFFFFF}};
    std::string value(4, '\0');
    value[0] = 2;  // version
    value.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return value;
}

// Every failure gives "(none)", be it a missing attribute, a missing file or a value longer than
// 256 bytes. The values in these tests are far shorter.
std::string Xattr(const char* path, const char* name) {
    char value[256];
    ssize_t length = ::getxattr(path, name, value, sizeof value);
    return length < 0 ? std::string("(none)")
                      : std::string(value, static_cast<std::size_t>(length));
}

// An ASSERT that fails here ends only this helper, and the calling test goes on; its own checks of
// the content or the directory then run on whatever is there.
void ReplaceWith(const char* target, const std::string& bytes) {
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin(target, TargetPolicy::CreateAtKeep));
    ASSERT_TRUE(WriteAll(replacement.File(), bytes));
    ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
}

TEST_P(Replacement, TheNewFileKeepsOwnerGroupModeAttributesAndAcl) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ASSERT_EQ(::chmod("target", 0640), 0);
    bool xattrs = ::setxattr("target", "user.origin", "level 3", 7, 0) == 0;
    std::string acl = AccessAcl();
    bool acls = ::setxattr("target", "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown("target", kOtherUser, kOtherGroup), 0);
    }
    // Taken after the mode, the ACL and the owner are all set, because setting an ACL and changing
    // the owner can both alter the mode.
    struct stat before;
    ASSERT_EQ(::stat("target", &before), 0);

    ReplaceWith("target", "new");

    struct stat after;
    ASSERT_EQ(::stat("target", &after), 0);
    EXPECT_EQ(ReadFileBytes("target"), "new");
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (xattrs) {
        EXPECT_EQ(Xattr("target", "user.origin"), "level 3");
    }
    if (acls) {
        EXPECT_EQ(Xattr("target", "system.posix_acl_access"), acl);
    }
    // The skip comes last on purpose: the checks above have already run, and a failure among them
    // still makes the test fail.
    if (!root) GTEST_SKIP() << "the owner of another user's file is kept only when run as root";
}

// Linux clears the set-id bits when a file changes owner, and when an ordinary user writes to it.
// They can survive only if the mode is applied after both. 06755 is set-user-id, set-group-id and
// 0755.
TEST_P(Replacement, SetIdBitsStayOnlyWithTheirOwner) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ASSERT_EQ(::chmod("target", 06755), 0);
    ReplaceWith("target", "new");
    struct stat after;
    ASSERT_EQ(::stat("target", &after), 0);
    // The run may set this file's owner and group (they are its own, or it
    // is root), so the bits are kept.
    EXPECT_EQ(after.st_mode & 07777, 06755u);
}

TEST_P(Replacement, SetIdBitsAreDroppedWithAGroupTheRunCannotKeep) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of a group not the run's";
    ScopedTempDir dir;
    // The child runs as another user and has to create its temporary and rename it in this
    // directory.
    ASSERT_EQ(::chmod(".", 0777), 0);
    WriteFileBytes("target", "old");
    // The run's own file, in a group it is no member of.
    ASSERT_EQ(::chown("target", kOtherUser, 0), 0);
    // Must follow the chown, which would clear the set-id bits again.
    ASSERT_EQ(::chmod("target", 06755), 0);
    // Output still in the buffers would be copied into the child and could then be printed twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The user id has to change last: once it is no longer root's, the process may not change
        // its groups. Exit code 3 tells a failed change of user from a failed replacement, which
        // gives 1.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 ||
            ::setuid(kOtherUser) != 0) {
            std::_Exit(3);
        }
        ReplacementFile replacement;
        bool kept = replacement.Begin("target", TargetPolicy::CreateAtKeep) &&
                    WriteAll(replacement.File(), "new") && replacement.Keep();
        // _Exit runs no destructors, so the child's copy of `dir` does not delete the directory
        // that the parent is about to check.
        std::_Exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat after;
    ASSERT_EQ(::stat("target", &after), 0);
    EXPECT_EQ(ReadFileBytes("target"), "new");
    EXPECT_EQ(after.st_uid, kOtherUser);
    EXPECT_EQ(after.st_gid, kOtherGroup);
    // The owner is kept, so its bit stays; the group is not, so its bit goes.
    EXPECT_EQ(after.st_mode & 07777, 04755u);
}

// A leftover is removed only if three things hold together: the form of the name, the mark and no
// live holder. Each of the other files here lacks exactly one of them. The clean-up happens in the
// course of replacing some other name in the same directory.
TEST_P(Replacement, ClearsOnlyMarkedLeftoversThatNoLiveRunHolds) {
    ScopedTempDir dir;
    const char kMark[] = "user.leveltools.temporary";
    // A dead run's leftover: the form, the mark, no lock.
    WriteFileBytes(".~lt0123456789ab", "left by a run killed outright");
    if (::setxattr(".~lt0123456789ab", kMark, "1", 1, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    // The user's: the form without the mark, the mark without the form, and
    // a marked one that a live opener holds.
    WriteFileBytes(".~lt00000000000a", "mine");
    WriteFileBytes("marked.bin", "mine");
    ASSERT_EQ(::setxattr("marked.bin", kMark, "1", 1, 0), 0);
    WriteFileBytes(".~lt00000000000b", "held");
    ASSERT_EQ(::setxattr(".~lt00000000000b", kMark, "1", 1, 0), 0);
    Handle held;
    // Even a shared hold for reading must protect a marked temporary from removal.
    ASSERT_TRUE(Files().Open(".~lt00000000000b", Access::Read, Share::Read,
                             Disposition::OpenExisting, &held));

    ReplaceWith("target", "new");

    Files().Close(held);
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{".~lt00000000000a", ".~lt00000000000b",
                                                       "marked.bin", "target"}));
    // The replaced file carries no mark.
    EXPECT_EQ(Xattr("target", kMark), "(none)");
}

// A replacement swaps one directory entry, so the second hard link still leads to the old file.
// Writing in place would have changed the content under both names.
TEST_P(Replacement, AFileWithSeveralNamesIsReplacedUnderTheNameGiven) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    ASSERT_EQ(::link("target", "other name"), 0);
    ReplaceWith("target", "new");
    EXPECT_EQ(ReadFileBytes("target"), "new");
    EXPECT_EQ(ReadFileBytes("other name"), "old");
}

// Runs `body` in a child process, as the user `uid` where the test runs as
// root (as itself otherwise), and gives its exit code: 99 when the user
// could not be taken, -1 when the child did not end by itself.
int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // Only root can become another user; otherwise the body runs as the current one, so
        // callers have to choose set-ups that work in both cases. Groups go before the user id, as
        // root's rights are needed for them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            std::_Exit(99);
        }
        // Just the low 8 bits of the result reach the parent, and 99 is taken, so bodies should
        // return small numbers. Failures of test macros inside the child would be lost, which
        // leaves the exit code as the only report.
        std::_Exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A whole replacement of `target` with "new": 0, or the step it stopped at
// (10 + the error at Begin, 40 + the error at Keep).
int ReplaceGivingStep(const char* target, TargetPolicy policy) {
    // An error numbered 5 gives 15 at Begin and 45 at Keep, while 30 means that the write failed.
    // The codes stay distinct as long as the error numbers are below 20.
    ReplacementFile replacement;
    if (!replacement.Begin(target, policy)) return 10 + static_cast<int>(replacement.Error());
    if (!WriteAll(replacement.File(), "new")) return 30;
    if (!replacement.Keep()) return 40 + static_cast<int>(replacement.Error());
    return 0;
}

// Entries of `directory` of the form of a temporary.
std::vector<std::string> TemporariesIn(const char* directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        // rfind with position 0 can match only at the start, so this tests for the prefix. The
        // order of the result is that of the directory iterator, which is unspecified.
        if (name.rfind(".~lt", 0) == 0) found.push_back(name);
    }
    return found;
}

// The umask belongs to the whole process, so it has to be put back however a test ends. Copying is
// forbidden because each copy would restore it again at a moment of its own.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

TEST_P(Replacement, AFileSavedOverTheLinkKestramDeletesAfterItWasSeenStays) {
    ScopedTempDir dir;
    WriteFileBytes("linked", "linked");
    fs::create_symlink("linked", "target");
    FaultInjectingFileServices faults;
    ScopedFileServices use(faults);
    // Saved in the instant after Begin found the link there.
    faults.IntrudeAfter({Op::Inspect}, SaveByRename);
    ReplacementFile replacement;
    // Begin saw a link that it would delete, but by the time it acts the name refers to another
    // program's file. It must report the clash and leave that file alone, along with the one
    // behind the former link.
    EXPECT_FALSE(replacement.Begin("target", TargetPolicy::CreateAtBegin));
    EXPECT_EQ(replacement.Error(), FileError::SharingViolation);
    EXPECT_EQ(ReadFileBytes("target"), "another program's work");
    EXPECT_EQ(ReadFileBytes("linked"), "linked");
    EXPECT_EQ(ListTree("."), (std::vector<std::string>{"linked", "target"}));
}

TEST_P(Replacement, AUmaskThatClearsTheOwnersWriteBitLeavesTheRunItsOwnFile) {
    enum class Ending { Kept, Discarded, FailedKeep };
    for (mode_t mask : {0222, 0277}) {
        for (Ending ending : {Ending::Kept, Ending::Discarded, Ending::FailedKeep}) {
            // to_string prints the mask in decimal: 0222 appears as 146 and 0277 as 191.
            SCOPED_TRACE("umask " + std::to_string(mask) + ", ending " +
                         std::to_string(static_cast<int>(ending)));
            ScopedTempDir dir;
            FaultInjectingFileServices faults;
            ScopedFileServices use(faults);
            // Set only after the temporary directory exists. A directory made under such a mask
            // would lack the owner's write bit, and an ordinary user could create nothing in it.
            ScopedUmask umask(mask);
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin("target", TargetPolicy::CreateAtBegin))
                << int(replacement.Error());
            ASSERT_TRUE(WriteAll(replacement.File(), "new"));
            if (ending == Ending::Kept) {
                ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
                EXPECT_EQ(ReadFileBytes("target"), "new");
                struct stat st;
                ASSERT_EQ(::stat("target", &st), 0);
                // 0666 & ~0222 is 0444 and 0666 & ~0277 is 0400: the kept file is read-only even
                // for its owner, just as any new file would be under this mask.
                EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
            } else {
                if (ending == Ending::Discarded) {
                    replacement.Discard();
                } else {
                    faults.Inject(Op::Replace, 1, FaultKind::Fail, FileError::DiskFull);
                    EXPECT_FALSE(replacement.Keep());
                }
                // The run's own file goes, read-only or not.
                EXPECT_EQ(ListTree("."), std::vector<std::string>{});
            }
        }
    }
}

TEST_P(Replacement, AWritableTargetInADirectoryTheRunMayNotWriteIsWrittenInPlace) {
    // As an open for writing writes it; a missing one cannot be made
    // and is refused at once.
    ScopedTempDir dir;
    bool root = ::geteuid() == 0;
    // The other user must be able to pass through this directory to reach "locked".
    ASSERT_EQ(::chmod(".", 0755), 0);
    fs::create_directory("locked");
    for (TargetPolicy policy : {TargetPolicy::CreateAtKeep, TargetPolicy::CreateAtBegin}) {
        SCOPED_TRACE(policy == TargetPolicy::CreateAtKeep ? "at keep" : "at begin");
        ASSERT_EQ(::chmod("locked", 0755), 0);
        WriteFileBytes("locked/target", "old content, longer than the new");
        if (root) {
            ASSERT_EQ(::chown("locked/target", kOtherUser, kOtherGroup), 0);
        }
        ASSERT_EQ(::chmod("locked/target", 0644), 0);
        // Root's directory, which the other user may not write; the run's
        // own when it is no root.
        ASSERT_EQ(::chmod("locked", root ? 0755 : 0555), 0);
        struct stat before;
        ASSERT_EQ(::stat("locked/target", &before), 0);
        EXPECT_EQ(RunAs(kOtherUser, kOtherGroup,
                        [&] { return ReplaceGivingStep("locked/target", policy); }),
                  0);
        // The refusal must come from Begin under both policies, so that no work is done for a file
        // that cannot be made. The body gives 1 if Begin succeeds and 2 if the error is a
        // different one.
        EXPECT_EQ(RunAs(kOtherUser, kOtherGroup,
                        [&] {
                            ReplacementFile replacement;
                            if (replacement.Begin("locked/missing", policy)) return 1;
                            return replacement.Error() == FileError::AccessDenied ? 0 : 2;
                        }),
                  0);
        ASSERT_EQ(::chmod("locked", 0755), 0);
        EXPECT_EQ(ReadFileBytes("locked/target"), "new");
        struct stat after;
        ASSERT_EQ(::stat("locked/target", &after), 0);
        // The same inode shows that the old file was written and not swapped. That it reads
        // exactly "new" also shows that the rest of the longer old content was cut off.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(ListTree("locked"), std::vector<std::string>{"target"});
    }
}

// In a sticky directory an entry can be renamed over or removed only by the owner of the file, the
// owner of the directory or root. The runner is none of these for "target", so that file has to be
// written in place, but it owns "own", which is replaced as usual.
TEST_P(Replacement, AnotherUsersWritableFileInASharedStickyDirectoryIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two other users";
    constexpr uid_t kRunner = 4323;
    ScopedTempDir dir;
    ASSERT_EQ(::chmod(".", 0755), 0);
    fs::create_directory("shared");
    ASSERT_EQ(::chmod("shared", 01777), 0);
    for (TargetPolicy policy : {TargetPolicy::CreateAtKeep, TargetPolicy::CreateAtBegin}) {
        SCOPED_TRACE(policy == TargetPolicy::CreateAtKeep ? "at keep" : "at begin");
        WriteFileBytes("shared/target", "old content, longer than the new");
        ASSERT_EQ(::chown("shared/target", kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(::chmod("shared/target", 0666), 0);
        // The runner's own file there is replaced as anywhere.
        WriteFileBytes("shared/own", "old");
        ASSERT_EQ(::chown("shared/own", kRunner, kOtherGroup), 0);
        struct stat before;
        struct stat ownBefore;
        ASSERT_EQ(::stat("shared/target", &before), 0);
        ASSERT_EQ(::stat("shared/own", &ownBefore), 0);
        EXPECT_EQ(
            RunAs(kRunner, kOtherGroup, [&] { return ReplaceGivingStep("shared/target", policy); }),
            0);
        EXPECT_EQ(
            RunAs(kRunner, kOtherGroup, [&] { return ReplaceGivingStep("shared/own", policy); }),
            0);
        EXPECT_EQ(ReadFileBytes("shared/target"), "new");
        EXPECT_EQ(ReadFileBytes("shared/own"), "new");
        struct stat after;
        struct stat ownAfter;
        ASSERT_EQ(::stat("shared/target", &after), 0);
        ASSERT_EQ(::stat("shared/own", &ownAfter), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, kOtherUser);
        // A new inode: writing in place is kept for files that cannot be swapped and is not
        // applied to everything in the directory.
        EXPECT_NE(ownAfter.st_ino, ownBefore.st_ino);
        EXPECT_EQ(ListTree("shared"), (std::vector<std::string>{"own", "target"}));
    }
}

// Sets or clears the append-only flag of a directory; false where the file
// system or the run cannot (it takes CAP_LINUX_IMMUTABLE).
bool SetAppendOnly(const char* path, bool on) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // The flags are read first and written back with one bit changed, so any others set on the
        // directory stay as they are.
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Names can be added to an append-only directory but not removed or renamed. A named temporary
// could never be cleared away there, nor could a new file be moved over the old one.
TEST_P(Replacement, AnAppendOnlyDirectoryGetsItsContentInPlaceAndKeepsNoTemporary) {
    ScopedTempDir dir;
    fs::create_directory("log");
    WriteFileBytes("log/target", "old content, longer than the new");
    WriteFileBytes("log/kept", "old");
    if (!SetAppendOnly("log", true)) GTEST_SKIP() << "no append-only directories here";
    // Declared after `dir` and so destroyed first: the flag is cleared before the directory is
    // deleted, which would fail otherwise. This also holds when an ASSERT ends the test early.
    struct Clear {
        ~Clear() { SetAppendOnly("log", false); }
    } clear;
    struct stat before;
    ASSERT_EQ(::stat("log/target", &before), 0);
    for (TargetPolicy policy : {TargetPolicy::CreateAtKeep, TargetPolicy::CreateAtBegin}) {
        SCOPED_TRACE(policy == TargetPolicy::CreateAtKeep ? "at keep" : "at begin");
        EXPECT_EQ(ReplaceGivingStep("log/target", policy), 0);
        {
            // The new bytes are written but never kept, and the old content is still there
            // afterwards. Even where the target is written in place, that must not happen before
            // Keep.
            ReplacementFile discarded;
            ASSERT_TRUE(discarded.Begin("log/kept", policy));
            ASSERT_TRUE(WriteAll(discarded.File(), "new"));
        }
        EXPECT_EQ(ReadFileBytes("log/kept"), "old");
    }
    // A new name is made only with the whole content.
    EXPECT_EQ(ReplaceGivingStep("log/made", TargetPolicy::CreateAtKeep), 0);
    EXPECT_EQ(ReadFileBytes("log/target"), "new");
    EXPECT_EQ(ReadFileBytes("log/made"), "new");
    struct stat after;
    ASSERT_EQ(::stat("log/target", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(TemporariesIn("log"), std::vector<std::string>{});
    EXPECT_EQ(ListTree("log"), (std::vector<std::string>{"kept", "made", "target"}));
}

TEST_P(Replacement, ExtendedAttributesTravelAsDebiansRulesSayAndCapabilitiesNever) {
    ScopedTempDir dir;
    WriteFileBytes("target", "old");
    if (::setxattr("target", "user.origin", "level 3", 7, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    // It shares the "user." namespace with user.origin, yet one must be dropped and the other
    // kept, so choosing by namespace alone is not enough. The two trusted attributes below make
    // the same distinction.
    ASSERT_EQ(::setxattr("target", "user.Beagle.index", "x", 1, 0), 0);
    bool root = ::geteuid() == 0;
    if (root) {
        // File capabilities, version 2: cap_net_bind_service, effective.
        const unsigned char capability[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00};
        // File capabilities give rights to a program's old content, so the new content must not
        // inherit them. They are set after the file was written, as a write would remove them.
        ASSERT_EQ(::setxattr("target", "security.capability", capability, sizeof capability, 0), 0);
        ASSERT_EQ(::setxattr("target", "trusted.SGI_ACL_FILE", "x", 1, 0), 0);
        ASSERT_EQ(::setxattr("target", "trusted.note", "kept", 4, 0), 0);
    }
    ReplaceWith("target", "new");
    EXPECT_EQ(Xattr("target", "user.origin"), "level 3");
    EXPECT_EQ(Xattr("target", "user.Beagle.index"), "(none)");
    if (!root) GTEST_SKIP() << "security.* and trusted.* attributes need root";
    EXPECT_EQ(Xattr("target", "security.capability"), "(none)");
    EXPECT_EQ(Xattr("target", "trusted.SGI_ACL_FILE"), "(none)");
    EXPECT_EQ(Xattr("target", "trusted.note"), "kept");
}

// A process killed by a signal runs no destructors, so the installed clean-up alone has to remove
// what was made. With no old target that includes the name itself, which CreateAtBegin has already
// created.
TEST_P(Replacement, ASignalRemovesWhatTheRunMadeAndEndsTheRunByIt) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool existed : {true, false}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + (existed ? ", old target" : ", none"));
            ScopedTempDir dir;
            if (existed) WriteFileBytes("target", "old");
            WriteFileBytes("target.~0", "user's");
            std::fflush(nullptr);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Called in the child only, so the signal handling of the test process stays as it
                // was.
                InstallReplacementSignalCleanup();
                ReplacementFile replacement;
                if (!replacement.Begin("target", TargetPolicy::CreateAtBegin)) std::_Exit(1);
                WriteAll(replacement.File(), "part");
                ::raise(signal);
                // Reached only if the signal did not end the process, which the check of
                // WIFSIGNALED then reports.
                std::_Exit(2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // Cleaning up and then exiting with a code is not enough: the parent must see a death
            // by that same signal, as it would without the clean-up.
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), signal);
            EXPECT_EQ(ListTree("."), existed ? (std::vector<std::string>{"target", "target.~0"})
                                             : std::vector<std::string>{"target.~0"});
            if (existed) {
                EXPECT_EQ(ReadFileBytes("target"), "old");
            }
        }
    }
}
#endif

}  // namespace
}  // namespace platform::testing
