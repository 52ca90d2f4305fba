// The replacement's contract, state by state, and the faults of the file
// services it stands on.
#include "heightconv/system/replacement_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "heightconv/system/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

#ifdef _WIN32
#include "heightconv/system/win32/windows_api.h"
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

#include <cstdio>
#include <cstdlib>

#include "heightconv/system/posix/temporary_file_posix.h"
#endif

namespace heightconv::system::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ListTree;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;
using State = ReplacementFile::State;

// ASSERT_* returns from this helper alone, so the calling test runs on with the failure recorded.
// A short write fails on the count even where Write itself says true.
void WriteAll(const ReplacementFile& replacement, const std::string& bytes) {
    std::uint32_t done = 0;
    ASSERT_TRUE(Files().Write(replacement.File(), bytes.data(),
                              static_cast<std::uint32_t>(bytes.size()), &done));
    ASSERT_EQ(done, bytes.size());
}

using Tree = std::vector<std::string>;

// Files of the user's named as every temporary of every version has been
// named, and as ours are: none of them is ever touched.
const Tree kLookalikes = {".~lt0123456789ab", "out.tga.~0", "out.tga.~123-0", "out.tga.~3"};

// Takes the list by value, so kLookalikes stays as it is, and sorts it because the results are
// compared element by element with what ListTree gives.
Tree With(Tree tree, const std::string& name) {
    tree.push_back(name);
    std::sort(tree.begin(), tree.end());
    return tree;
}

// dir_ is constructed before SetUp runs, so the lookalikes, written under relative names, land in
// the test's own folder.
class ReplacementFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const std::string& name : kLookalikes) WriteFileBytes(name, "the user's " + name);
    }
    // Every lookalike holds its own name as content, so one renamed over another shows up as well
    // as one overwritten or removed.
    void ExpectLookalikesKept() {
        for (const std::string& name : kLookalikes) {
            EXPECT_EQ(ReadFileBytes(name), "the user's " + name) << name;
        }
    }
    ScopedTempDir dir_;
};

TEST_F(ReplacementFileTest, ExistingFileIsReplacedOnlyAtKeep) {
    WriteFileBytes("out.tga", "old");
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("out.tga"));
    EXPECT_EQ(replacement.GetState(), State::Begun);
    EXPECT_TRUE(replacement.TargetExisted());
    WriteAll(replacement, "new content");
    // Linux: the temporary has no name, and the old file reads as it was.
    // Elsewhere a named temporary lies beside it (and on Windows the hold
    // keeps readers out).
    const Tree during = ListTree(".");
    // The listing itself tells which form the temporary has: exactly the lookalikes and the target
    // means that it has no name, and then the old file must still be readable.
    if (during == With(kLookalikes, "out.tga")) {
        EXPECT_EQ(ReadFileBytes("out.tga"), "old");
    } else {
        // Four lookalikes, the target and one named temporary make 6; a second stray file would
        // make 7.
        EXPECT_EQ(during.size(), kLookalikes.size() + 2);
    }
    ASSERT_TRUE(replacement.Keep());
    EXPECT_EQ(replacement.GetState(), State::Kept);
    EXPECT_EQ(ReadFileBytes("out.tga"), "new content");
    EXPECT_EQ(ListTree("."), With(kLookalikes, "out.tga"));
    ExpectLookalikesKept();
    // Kept is terminal.
    EXPECT_FALSE(replacement.Keep());
    EXPECT_EQ(replacement.Error(), FileError::InvalidFile);
}

// The pass that discards comes first. The other way round, the kept new.tga would still be there
// and TargetExisted would be true in the second pass.
TEST_F(ReplacementFileTest, MissingTargetAppearsOnlyWhenKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "discarded by the destructor");
        {
            // The inner block ends the replacement's life before the folder is checked. Where keep
            // is false nothing calls Discard, so the destructor has to clear the temporary.
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin("new.tga"));
            EXPECT_FALSE(replacement.TargetExisted());
            WriteAll(replacement, "tga");
            EXPECT_FALSE(fs::exists("new.tga"));
            if (keep) {
                ASSERT_TRUE(replacement.Keep());
            }
        }
        EXPECT_EQ(fs::exists("new.tga"), keep);
        EXPECT_EQ(ListTree("."), keep ? With(kLookalikes, "new.tga") : kLookalikes);
        ExpectLookalikesKept();
    }
}

// Begin found no target, so there was no file to hold and the name stayed free for others. Keep
// must therefore put the content in place in a way that fails on a taken name, where a plain POSIX
// rename would overwrite it.
TEST_F(ReplacementFileTest, NameThatAppearsMeanwhileIsNeverReplaced) {
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin("new.tga"));
    WriteAll(replacement, "ours");
    WriteFileBytes("new.tga", "another program's");
    EXPECT_FALSE(replacement.Keep());
    EXPECT_EQ(replacement.Error(), FileError::AlreadyExists);
    // The object is still alive here, so the clean listing below is the work of the failed Keep
    // and not of the destructor.
    EXPECT_EQ(replacement.GetState(), State::Discarded);
    EXPECT_EQ(ReadFileBytes("new.tga"), "another program's");
    EXPECT_EQ(ListTree("."), With(kLookalikes, "new.tga"));
}

TEST_F(ReplacementFileTest, TargetsThatCannotBeReplacedChangeNothing) {
    fs::create_directory("folder");
    WriteFileBytes("read-only.tga", "kept");
    fs::permissions("read-only.tga", fs::perms::owner_write, fs::perm_options::remove);
    WriteFileBytes("held.tga", "held");
    ReplacementFile first;
    ASSERT_TRUE(first.Begin("held.tga"));  // a second run on the same target
    // Listed after first has begun, so that a named temporary of its own counts as already there.
    const Tree before = ListTree(".");
    for (const char* target : {"folder", "read-only.tga", "held.tga", "no/such/folder/x.tga"}) {
        SCOPED_TRACE(target);
        ReplacementFile replacement;
        EXPECT_FALSE(replacement.Begin(target));
        // A refused Begin leaves the object Idle, not Discarded, and must not have made a file on
        // the way.
        EXPECT_EQ(replacement.GetState(), State::Idle);
        EXPECT_EQ(ListTree("."), before);
    }
    // Both objects live in one process, so the hold has to conflict between two openings of the
    // file. A lock owned by the process as a whole would let the second one in.
    ReplacementFile again;
    EXPECT_FALSE(again.Begin("held.tga"));
    EXPECT_EQ(again.Error(), FileError::SharingViolation);
    // Discard gives up the hold, and must come before the read below: where the hold shuts readers
    // out, held.tga could not be read earlier.
    first.Discard();
    EXPECT_EQ(ReadFileBytes("held.tga"), "held");
    EXPECT_EQ(ReadFileBytes("read-only.tga"), "kept");
}

// File systems commonly limit a name to 255 bytes, so a temporary called after its target plus a
// suffix would not fit. With the seven characters of ".~123-0", a target of 247 gives 254 and
// still fits, while 251 gives 258.
TEST_F(ReplacementFileTest, LongestNamesAreReplaced) {
    for (const std::size_t length : {247u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".tga";
        SCOPED_TRACE(length);
        for (int pass = 0; pass < 2; ++pass) {  // new, then existing
            ReplacementFile replacement;
            ASSERT_TRUE(replacement.Begin(name.c_str()));
            WriteAll(replacement, "pass " + std::to_string(pass));
            ASSERT_TRUE(replacement.Keep());
            EXPECT_EQ(ReadFileBytes(name), "pass " + std::to_string(pass));
        }
        fs::remove(name);
    }
}

// Seven cases run: three for a new target, where Open is left out, and four for an old one. The
// fault may surface at Begin or at Keep, but the outcome must be the same: Io, no open handle and
// the folder as it was.
TEST_F(ReplacementFileTest, EveryFaultOfTheServicesLeavesTheOldFileAndNothingElse) {
    const testing::Op ops[] = {testing::Op::Inspect, testing::Op::Open,
                               testing::Op::CreateTemporary, testing::Op::Replace};
    for (const bool existing : {false, true}) {
        for (const testing::Op op : ops) {
            if (op == testing::Op::Open && !existing) continue;  // only an old file is held
            SCOPED_TRACE(std::string(testing::OpName(op)) + (existing ? ", old file" : ", new"));
            if (existing) WriteFileBytes("out.tga", "old");
            const Tree before = ListTree(".");
            testing::FaultInjectingFileServices files;
            // Declared before the replacement, so it is destroyed after it: whatever the
            // replacement's destructor still does goes through the same services that opened its
            // files.
            ScopedFileServices use(files);
            files.Inject(op, 1);
            ReplacementFile replacement;
            if (replacement.Begin("out.tga")) {
                WriteAll(replacement, "new");
                EXPECT_FALSE(replacement.Keep());
            }
            EXPECT_EQ(replacement.Error(), FileError::Io);
            // Checked while the replacement is still in scope, so the failing call itself must
            // have closed its handles.
            EXPECT_EQ(files.LiveHandles(), 0);
            EXPECT_EQ(ListTree("."), before);
            if (existing) {
                EXPECT_EQ(ReadFileBytes("out.tga"), "old");
            }
            // Clears the old file for the next case. With no such file, fs::remove returns false
            // and does not throw, so the cases with a new target need no check.
            fs::remove("out.tga");
        }
    }
}

void ReplaceWith(const char* target, const std::string& bytes) {
    ReplacementFile replacement;
    ASSERT_TRUE(replacement.Begin(target));
    WriteAll(replacement, bytes);
    ASSERT_TRUE(replacement.Keep()) << int(replacement.Error());
}

#ifdef _WIN32
TEST_F(ReplacementFileTest, TheNewFileKeepsTheOldOnesAttributes) {
    WriteFileBytes("out.tga", "old");
    ASSERT_TRUE(::SetFileAttributesA("out.tga", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    ReplaceWith("out.tga", "new");
    EXPECT_EQ(ReadFileBytes("out.tga"), "new");
    // Hidden is the attribute that tells: a freshly written file does not get it by itself, so it
    // must have come from the old one.
    EXPECT_TRUE(::GetFileAttributesA("out.tga") & FILE_ATTRIBUTE_HIDDEN);
    ExpectLookalikesKept();
}
#else
// Has to be the very name that the replacement sets on its temporaries. If the two drift apart,
// the leftover reads as unmarked and the test below skips instead of failing.
constexpr char kMark[] = "user.leveltools.temporary";

// Gives "(none)" for any failure, be it a missing attribute, a missing file or a value over 256
// bytes. An attribute that exists but is empty gives "", so the two can be told apart.
std::string Xattr(const char* path, const char* name) {
    char value[256];
    const ssize_t length = ::getxattr(path, name, value, sizeof value);
    return length < 0 ? std::string("(none)")
                      : std::string(value, static_cast<std::size_t>(length));
}

// A run killed outright while its named temporary lives: it leaves that
// file, marked, with no lock on it.
std::string LeftoverOfAKilledRun() {
    const Tree before = ListTree(".");
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        // Set after the fork, so it changes the child alone and the parent keeps its own setting.
        UseNamedTemporariesOnly(true);
        ReplacementFile replacement;
        // SIGKILL cannot be caught, so neither a signal handler nor a destructor gets to remove
        // the temporary. The exit below is reached only when Begin fails, and the parent then
        // reports that the child did not die of the signal.
        if (replacement.Begin("out.tga")) ::raise(SIGKILL);
        std::_Exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The leftover's name is not known beforehand, so it is found as the one entry that was not
    // there before the fork. The empty string means none was left, which the caller asserts
    // against.
    for (const std::string& name : ListTree(".")) {
        if (std::find(before.begin(), before.end(), name) == before.end()) return name;
    }
    return "";
}

// No call asks for the clearing: an ordinary replacement in the same folder does it on the way.
// The leftover is missing from the expected list, while everything of the user's is in it.
TEST_F(ReplacementFileTest, ClearsOnlyMarkedLeftoversThatNoLiveRunHolds) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
        const std::string leftover = LeftoverOfAKilledRun();
        ASSERT_FALSE(leftover.empty());
        if (Xattr(leftover.c_str(), kMark) != "1") {
            GTEST_SKIP() << "no user extended attributes here";
        }
        // The user's: the form without the mark (the fixture's
        // ".~lt0123456789ab" too), the mark without the form, and a marked
        // one that a live opener holds.
        WriteFileBytes(".~lt00000000000a", "mine");
        WriteFileBytes("marked.tga", "mine");
        ASSERT_EQ(::setxattr("marked.tga", kMark, "1", 1, 0), 0);
        WriteFileBytes(".~lt00000000000b", "held");
        ASSERT_EQ(::setxattr(".~lt00000000000b", kMark, "1", 1, 0), 0);
        Handle held;
        ASSERT_TRUE(Files().Open(".~lt00000000000b", Access::Read, Share::Read,
                                 Disposition::OpenExisting, &held));

        UseNamedTemporariesOnly(named);
        ReplaceWith("out.tga", "new");
        UseNamedTemporariesOnly(false);

        // Held open across the whole replacement, since it is the live opener that protects this
        // marked file. Closed any earlier, the file would be a leftover like the killed run's.
        Files().Close(held);
        Tree expected = kLookalikes;
        for (const char* name : {".~lt00000000000a", ".~lt00000000000b", "marked.tga", "out.tga"}) {
            expected = With(expected, name);
        }
        EXPECT_EQ(ListTree("."), expected);
        EXPECT_EQ(ReadFileBytes("out.tga"), "new");
        // The replaced file carries no mark.
        EXPECT_EQ(Xattr("out.tga", kMark), "(none)");
        ExpectLookalikesKept();
        // Back to the four lookalikes, so that the second pass makes its own leftover in the same
        // starting state.
        for (const char* name : {".~lt00000000000a", ".~lt00000000000b", "marked.tga", "out.tga"}) {
            fs::remove(name);
        }
    }
}

// Plain numbers are enough: chown, setgid and setuid take ids that have no account on the machine.
constexpr uid_t kOtherUser = 4321;
constexpr gid_t kOtherGroup = 4322;

// Runs `body` in a child process, as the user `uid` where the test runs as
// root (as itself otherwise), and gives its exit code: 99 when the user
// could not be taken, -1 when the child did not end by itself.
int RunAs(uid_t uid, gid_t gid, const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // The emptied group list keeps root's own groups from granting access that the other user
        // would not have.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            std::_Exit(99);
        }
        // _Exit skips the exit handlers and static destructors that the child copied from the test
        // process. The locals of body are already destroyed by then, as it has returned.
        std::_Exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// A whole replacement of `target` with "new": 0, or the step it stopped at
// (10 + the error at Begin, 40 + the error at Keep).
int ReplaceGivingStep(const char* target) {
    // Reports by number because this runs in a forked child, where a failed ASSERT would be lost
    // to the parent. A failed or short write gives 30, so Begin's codes stay distinct from it only
    // for error values below 20.
    ReplacementFile replacement;
    if (!replacement.Begin(target)) return 10 + static_cast<int>(replacement.Error());
    std::uint32_t done = 0;
    if (!Files().Write(replacement.File(), "new", 3, &done) || done != 3) return 30;
    if (!replacement.Keep()) return 40 + static_cast<int>(replacement.Error());
    return 0;
}

std::vector<std::string> TemporariesIn(const char* directory) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::string name = entry.path().filename().string();
        // rfind from position 0 can match only at the start, which makes it a prefix test. It goes
        // by the form of the name alone, so a user's file of that form would count too.
        if (name.rfind(".~lt", 0) == 0) found.push_back(name);
    }
    return found;
}

// The same inode before and after means that the content was written into the existing file; a new
// file renamed over it would bring another one. Gives 0 when the path cannot be read.
ino_t InodeOf(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0 ? st.st_ino : 0;
}

TEST_F(ReplacementFileTest, AUmaskThatClearsTheOwnersWriteBitStillGivesTheRunItsFile) {
    // The expected modes are 0666 & ~0222 = 0444 and 0666 & ~0277 = 0400, so in both cases the
    // owner has no write bit and the run must still get its content in. The trace prints the masks
    // in decimal: 146 and 191.
    for (const mode_t mask : {0222, 0277}) {
        for (const bool named : {false, true}) {
            SCOPED_TRACE("umask " + std::to_string(mask) + (named ? ", named" : ", unnamed"));
            UseNamedTemporariesOnly(named);
            // The umask belongs to the whole process, so it is put back before the checks and
            // before the next pass writes files.
            const mode_t previous = ::umask(mask);
            ReplaceWith("new.tga", "new");
            {
                ReplacementFile discarded;
                ASSERT_TRUE(discarded.Begin("never.tga"));
                WriteAll(discarded, "new");
            }
            ::umask(previous);
            UseNamedTemporariesOnly(false);
            EXPECT_EQ(ReadFileBytes("new.tga"), "new");
            struct stat st;
            ASSERT_EQ(::stat("new.tga", &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
            EXPECT_EQ(ListTree("."), With(kLookalikes, "new.tga"));
            fs::remove("new.tga");
        }
    }
}

TEST_F(ReplacementFileTest, AWritableDestInAFolderTheRunMayNotWriteIsWrittenInPlace) {
    // As an open for writing writes it; a missing one cannot be made
    // and is refused at once.
    const bool root = ::geteuid() == 0;
    // The user that the child becomes must be able to pass through the test's folder to reach
    // "locked".
    ASSERT_EQ(::chmod(".", 0755), 0);
    fs::create_directory("locked");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        UseNamedTemporariesOnly(named);
        ASSERT_EQ(::chmod("locked", 0755), 0);
        // Longer than "new" on purpose: writing in place without cutting the file would leave the
        // old tail behind it.
        WriteFileBytes("locked/out.tga", "old content, longer than the new");
        if (root) {
            ASSERT_EQ(::chown("locked/out.tga", kOtherUser, kOtherGroup), 0);
        }
        ASSERT_EQ(::chmod("locked/out.tga", 0644), 0);
        // Root owns the folder when the test runs as root, so 0755 already shuts the other user
        // out. Otherwise the run owns the folder itself, and only 0555 takes its write permission
        // away.
        ASSERT_EQ(::chmod("locked", root ? 0755 : 0555), 0);
        const ino_t before = InodeOf("locked/out.tga");
        EXPECT_EQ(
            RunAs(kOtherUser, kOtherGroup, [] { return ReplaceGivingStep("locked/out.tga"); }), 0);
        EXPECT_EQ(RunAs(kOtherUser, kOtherGroup,
                        [] {
                            ReplacementFile replacement;
                            // Without an old file there is nothing to write into, so Begin has to
                            // refuse before any work is done: 1 means that it began, 2 that it
                            // gave another error.
                            if (replacement.Begin("locked/missing.tga")) return 1;
                            return replacement.Error() == FileError::AccessDenied ? 0 : 2;
                        }),
                  0);
        UseNamedTemporariesOnly(false);
        ASSERT_EQ(::chmod("locked", 0755), 0);
        EXPECT_EQ(ReadFileBytes("locked/out.tga"), "new");
        EXPECT_EQ(InodeOf("locked/out.tga"), before);
        EXPECT_EQ(ListTree("locked"), Tree{"out.tga"});
    }
}

// In a sticky folder anyone may create a file, but only the owner of a file or of the folder, or
// root, may rename over it or remove it. A temporary can thus be made here and still not be moved
// onto the target.
TEST_F(ReplacementFileTest, AnotherUsersWritableDestInASharedStickyFolderIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of two other users";
    // A third user, who owns neither the target (4321) nor the folder (root); as either of them
    // the rename would be allowed.
    constexpr uid_t kRunner = 4323;
    ASSERT_EQ(::chmod(".", 0755), 0);
    fs::create_directory("shared");
    ASSERT_EQ(::chmod("shared", 01777), 0);
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        UseNamedTemporariesOnly(named);
        WriteFileBytes("shared/out.tga", "old content, longer than the new");
        ASSERT_EQ(::chown("shared/out.tga", kOtherUser, kOtherGroup), 0);
        ASSERT_EQ(::chmod("shared/out.tga", 0666), 0);
        const ino_t before = InodeOf("shared/out.tga");
        EXPECT_EQ(RunAs(kRunner, kOtherGroup, [] { return ReplaceGivingStep("shared/out.tga"); }),
                  0);
        UseNamedTemporariesOnly(false);
        EXPECT_EQ(ReadFileBytes("shared/out.tga"), "new");
        EXPECT_EQ(InodeOf("shared/out.tga"), before);
        EXPECT_EQ(ListTree("shared"), Tree{"out.tga"});
    }
}

// Sets or clears the append-only flag of a folder; false where the file
// system or the run cannot (it takes CAP_LINUX_IMMUTABLE).
bool SetAppendOnly(const char* path, bool on) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // Reads the flags first and changes one bit, since FS_IOC_SETFLAGS sets the whole word and
    // would drop the folder's other flags.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// An append-only folder takes new names but lets none be removed or renamed. A named temporary
// made here could not be cleared away again, so none may be left in either mode.
TEST_F(ReplacementFileTest, AnAppendOnlyFolderGetsItsContentInPlaceAndKeepsNoTemporary) {
    fs::create_directory("log");
    WriteFileBytes("log/out.tga", "old content, longer than the new");
    WriteFileBytes("log/kept.tga", "old");
    if (!SetAppendOnly("log", true)) GTEST_SKIP() << "no append-only folders here";
    // A destructor, so that the flag is cleared even when an ASSERT leaves the test early. The
    // fixture's dir_ is destroyed later and could not delete the folder's files while the flag is
    // set.
    struct Clear {
        ~Clear() {
            SetAppendOnly("log", false);
            UseNamedTemporariesOnly(false);
        }
    } clear;
    const ino_t before = InodeOf("log/out.tga");
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        UseNamedTemporariesOnly(named);
        EXPECT_EQ(ReplaceGivingStep("log/out.tga"), 0);
        {
            ReplacementFile discarded;
            // Shows that writing in place waits for Keep: the bytes written here must not reach
            // kept.tga, which still reads "old" at the end.
            ASSERT_TRUE(discarded.Begin("log/kept.tga"));
            WriteAll(discarded, "new");
        }
        // One name for each pass, because the file made in the first cannot be removed before the
        // second.
        const std::string made = named ? "log/named.tga" : "log/unnamed.tga";
        EXPECT_EQ(ReplaceGivingStep(made.c_str()), 0);
        EXPECT_EQ(ReadFileBytes(made), "new");
    }
    EXPECT_EQ(ReadFileBytes("log/out.tga"), "new");
    EXPECT_EQ(ReadFileBytes("log/kept.tga"), "old");
    EXPECT_EQ(InodeOf("log/out.tga"), before);
    EXPECT_EQ(TemporariesIn("log"), Tree{});
    EXPECT_EQ(ListTree("log"), (Tree{"kept.tga", "named.tga", "out.tga", "unnamed.tga"}));
}

// The choice goes by the full name and not by the namespace: user.origin travels and
// user.Beagle.index does not, trusted.note travels and trusted.SGI_ACL_FILE does not. Capabilities
// are left behind because they were granted to the old content.
TEST_F(ReplacementFileTest, ExtendedAttributesTravelAsDebiansRulesSayAndCapabilitiesNever) {
    WriteFileBytes("out.tga", "old");
    if (::setxattr("out.tga", "user.origin", "level 3", 7, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes here";
    }
    ASSERT_EQ(::setxattr("out.tga", "user.Beagle.index", "x", 1, 0), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // File capabilities, version 2: cap_net_bind_service, effective.
        const unsigned char capability[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04, 0x00, 0x00};
        ASSERT_EQ(::setxattr("out.tga", "security.capability", capability, sizeof capability, 0),
                  0);
        ASSERT_EQ(::setxattr("out.tga", "trusted.SGI_ACL_FILE", "x", 1, 0), 0);
        ASSERT_EQ(::setxattr("out.tga", "trusted.note", "kept", 4, 0), 0);
    }
    ReplaceWith("out.tga", "new");
    EXPECT_EQ(Xattr("out.tga", "user.origin"), "level 3");
    EXPECT_EQ(Xattr("out.tga", "user.Beagle.index"), "(none)");
    // The user.* checks above have already counted; without root the rest was never set, so there
    // is nothing to compare.
    if (!root) GTEST_SKIP() << "security.* and trusted.* attributes need root";
    EXPECT_EQ(Xattr("out.tga", "security.capability"), "(none)");
    EXPECT_EQ(Xattr("out.tga", "trusted.SGI_ACL_FILE"), "(none)");
    EXPECT_EQ(Xattr("out.tga", "trusted.note"), "kept");
}

// The child becomes user 4321 with group 4322 alone, while the file belongs to 4321 and group 0.
// It can keep the owner but not give the file to group 0, so the new file gets 4322, and 06755
// loses 02000 and becomes 04755.
TEST_F(ReplacementFileTest, SetIdBitsAreDroppedWithAGroupTheRunCannotKeep) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of a group not the run's";
    // Open to everyone, so that the child can make its temporary here and replace the file instead
    // of writing it in place.
    ASSERT_EQ(::chmod(".", 0777), 0);
    WriteFileBytes("out.tga", "old");
    // The run's own file, in a group it is no member of.
    ASSERT_EQ(::chown("out.tga", kOtherUser, 0), 0);
    // After the chown, because a change of owner or group can clear the set-id bits.
    ASSERT_EQ(::chmod("out.tga", 06755), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 ||
            ::setuid(kOtherUser) != 0) {
            std::_Exit(3);
        }
        ReplacementFile replacement;
        std::uint32_t done = 0;
        const bool kept = replacement.Begin("out.tga") &&
                          Files().Write(replacement.File(), "new", 3, &done) && done == 3 &&
                          replacement.Keep();
        std::_Exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat after;
    ASSERT_EQ(::stat("out.tga", &after), 0);
    EXPECT_EQ(ReadFileBytes("out.tga"), "new");
    EXPECT_EQ(after.st_uid, kOtherUser);
    EXPECT_EQ(after.st_gid, kOtherGroup);
    // The owner is kept, so its bit stays; the group is not, so its bit goes.
    EXPECT_EQ(after.st_mode & 07777, 04755u);
    ExpectLookalikesKept();
}
#endif

}  // namespace
}  // namespace heightconv::system::testing
