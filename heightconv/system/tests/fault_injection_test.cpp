// The fault injector: which call fails, how, and what it tallies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "heightconv/system/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Puts an injector over the native services behind Files() for the length of one test. The order
// of the members matters: they are destroyed in reverse, so `use` ends while the injector it
// refers to still exists, and the directory goes last.
class ConverterFaultInjectionTest : public ::testing::Test {
  protected:
    // Goes through Files(), so it counts as an Open and uses up the countdown of a fault armed on
    // Open. A failure is recorded but does not stop the test.
    Handle OpenNew(const char* path) {
        Handle f = 0;
        EXPECT_TRUE(
            Files().Open(path, Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways, &f));
        return f;
    }

    ScopedTempDir dir;
    FaultInjectingFileServices faults;
    ScopedFileServices use{faults};
};

TEST_F(ConverterFaultInjectionTest, FailsTheNthCallOnceOrPersistently) {
    faults.Inject(Op::Open, 2, FaultKind::Fail, FileError::AccessDenied);
    // The first Open after arming passes and takes the countdown from 2 to 1, so the Open of "b"
    // is the one that fails.
    Files().Close(OpenNew("a"));
    Handle b = 0;
    EXPECT_FALSE(
        Files().Open("b", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways, &b));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    Files().Close(OpenNew("c"));

    // The first fault is spent, so its slot is free to be armed again. This one stays armed at
    // countdown 1 and fails both "d" and "e".
    faults.Inject(Op::Open, 1, FaultKind::Fail, FileError::Io, true);
    EXPECT_FALSE(
        Files().Open("d", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways, &b));
    EXPECT_FALSE(
        Files().Open("e", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways, &b));
    // The calls are a, b, c, d and e, failed ones included; the faults are b, d and e.
    EXPECT_EQ(faults.Calls(Op::Open), 5);
    EXPECT_EQ(faults.FaultsInjected(), 3);
    // The injected failure never reached the native services, so no file was created.
    EXPECT_FALSE(std::filesystem::exists("b"));
}

TEST_F(ConverterFaultInjectionTest, ShortWriteTransfersHalfAndFailsWithTheChosenError) {
    for (FileError error : {FileError::DiskFull, FileError::Io, FileError::AccessDenied}) {
        SCOPED_TRACE(DescribeError(error));
        // Each round starts without the file, so the "abc" read back below comes from this round's
        // write. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove("f");
        Handle f = OpenNew("f");
        faults.Inject(Op::Write, 1, FaultKind::Short, error);
        std::uint32_t done = 0;
        EXPECT_FALSE(Files().Write(f, "abcdef", 6, &done));
        EXPECT_EQ(done, 3u);
        // Must be read before Close, since that call resets the injected error.
        EXPECT_EQ(Files().LastError(), error);
        Files().Close(f);
        EXPECT_EQ(ReadFileBytes("f"), "abc");
    }
}

TEST_F(ConverterFaultInjectionTest, ShortReadDeliversHalfAndReportsSuccess) {
    WriteFileBytes("f", "abcdefgh");
    Handle f = 0;
    ASSERT_TRUE(Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &f));
    faults.Inject(Op::Read, 1, FaultKind::Short);
    char buffer[8] = {};
    std::uint32_t done = 0;
    // Half of 8 is 4, and the call still returns true; the caller can tell only from done.
    EXPECT_TRUE(Files().Read(f, buffer, 8, &done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, done), "abcd");
    // The fault counts as injected although the call it hit succeeded.
    EXPECT_EQ(faults.FaultsInjected(), 1);
    Files().Close(f);
}

// The error a caller reads is the injected one right after the fault, and
// the real one again after the next call, whatever it was.
TEST_F(ConverterFaultInjectionTest, LastErrorIsTheInjectedOneOnlyUntilTheNextCall) {
    // A disk-full error is not what a missing file gives, so seeing it below proves that it was
    // injected.
    faults.Inject(Op::Examine, 1, FaultKind::Fail, FileError::DiskFull);
    PathKind kind = PathKind::File;
    EXPECT_FALSE(Files().Examine("missing", &kind));
    EXPECT_EQ(Files().LastError(), FileError::DiskFull);
    Handle f = 0;
    EXPECT_FALSE(Files().Open("missing", Access::Read, Share::Read, Disposition::OpenExisting, &f));
    // No fault is armed on Open, so this failure and its error come from the native services.
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    // Examine and Open; the two LastError calls are not counted.
    EXPECT_EQ(faults.TotalCalls(), 2);
}

TEST_F(ConverterFaultInjectionTest, TalliesLiveHandlesAndTemporariesEvenWhenReleasesFail) {
    WriteFileBytes("f", "held");
    Handle f = 0;
    ASSERT_TRUE(Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &f));
    TemporaryFile temporary;
    ASSERT_TRUE(Files().CreateTemporary("new", ReplaceTarget::Missing, &temporary));
    // One for the open file and one for the temporary.
    EXPECT_EQ(faults.LiveHandles(), 2);

    // A failed open or temporary holds nothing.
    Handle other = 0;
    faults.Inject(Op::Open, 1);
    EXPECT_FALSE(Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &other));
    faults.Inject(Op::CreateTemporary, 1);
    TemporaryFile second;
    EXPECT_FALSE(Files().CreateTemporary("new", ReplaceTarget::Missing, &second));
    EXPECT_EQ(faults.LiveHandles(), 2);

    // A release that reports failure has still released: a failed Replace
    // consumes the temporary, as the real one does.
    faults.Inject(Op::Replace, 1);
    // Both faults can wait together because each operation has its own slot; Replace does not use
    // up the one on Close.
    faults.Inject(Op::Close, 1);
    EXPECT_FALSE(Files().Replace(&temporary, "new", ReplaceTarget::Missing, 0));
    EXPECT_FALSE(Files().Close(f));
    // With a missing target there is no hold, so Replace takes the tally from 2 to 1 and Close
    // takes it to 0.
    EXPECT_EQ(faults.LiveHandles(), 0);
    // The failed Replace discarded the temporary instead of giving it the name.
    EXPECT_FALSE(std::filesystem::exists("new"));
}

// The converter's own calls pass through, and each fails with the chosen
// error when its turn comes.
TEST_F(ConverterFaultInjectionTest, TheConvertersCallsPassThroughOrFailWithTheChosenError) {
    WriteFileBytes("f", "x");
    PathKind kind = PathKind::Missing;
    std::string name;
    FileIdentity identity;
    Handle stream = 0;
    struct Case {
        Op op;
        std::function<bool()> call;
    } cases[] = {
        {Op::Inspect, [&] { return Files().Inspect("f", &kind); }},
        {Op::Examine, [&] { return Files().Examine("f", &kind); }},
        {Op::ResolvePath, [&] { return Files().ResolvePath("f", &name); }},
        {Op::AbsolutePath, [&] { return Files().AbsolutePath("f", &name); }},
        {Op::Identify, [&] { return Files().Identify("f", &identity); }},
        {Op::FlushEntry, [&] { return Files().FlushEntry("f"); }},
    };
    // Each operation stands once in the table. Its first call runs clean, and the fault is armed
    // only afterwards, so nth 1 means the second call and the count ends at 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(OpName(c.op));
        EXPECT_TRUE(c.call());
        faults.Inject(c.op, 1, FaultKind::Fail, FileError::AccessDenied);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
        EXPECT_EQ(faults.Calls(c.op), 2);
    }
    // Only the failing side is run, so there is no stream to close and the tally stays at 0.
    faults.Inject(Op::OpenStream, 1);
    EXPECT_FALSE(Files().OpenStream("f", &stream));
    EXPECT_EQ(faults.LiveHandles(), 0);
}

}  // namespace
}  // namespace heightconv::system::testing
