// The fault injector: which call fails, how, and what it records and tallies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

// Each test calls through Files(), which reaches the injector while `use` lives. The members'
// order matters: they are destroyed in reverse, so the injector is uninstalled before it goes, and
// the directory goes last.
class FaultInjectionTest : public ::testing::Test {
  protected:
    Handle OpenNew(const char* path) {
        Handle f = 0;
        // A gtest ASSERT returns without a value and cannot stand in a function that returns a
        // handle, hence EXPECT here.
        EXPECT_TRUE(
            Files().Open(path, Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways, &f));
        return f;
    }

    ScopedTempDir dir;
    FaultInjectingFileServices faults;
    ScopedFileServices use{faults};
};

TEST_F(FaultInjectionTest, FailsTheNthCallOnceOrPersistently) {
    // The number counts calls of this operation from the Inject on: "a" passes, "b" is the second
    // and fails, and "c" passes because the fault fires once.
    faults.Inject(Op::MakeDirectory, 2, FaultKind::Fail, FileError::AccessDenied);
    EXPECT_TRUE(Files().MakeDirectory("a"));
    EXPECT_FALSE(Files().MakeDirectory("b"));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    EXPECT_TRUE(Files().MakeDirectory("c"));

    // The count starts afresh: 1 means the next call, "d", though three were made before. The last
    // argument keeps the fault in force, so "e" fails too.
    faults.Inject(Op::MakeDirectory, 1, FaultKind::Fail, FileError::Io, true);
    EXPECT_FALSE(Files().MakeDirectory("d"));
    EXPECT_FALSE(Files().MakeDirectory("e"));
    // Calls counts failed calls as well, "a" to "e"; the three faults are "b", "d" and "e".
    EXPECT_EQ(faults.Calls(Op::MakeDirectory), 5);
    EXPECT_EQ(faults.FaultsInjected(), 3);
    EXPECT_FALSE(std::filesystem::exists("b"));
}

TEST_F(FaultInjectionTest, ShortWriteTransfersHalfAndFailsWithTheChosenError) {
    for (FileError error : {FileError::DiskFull, FileError::Io, FileError::AccessDenied}) {
        SCOPED_TRACE(DescribeError(error));
        // OpenNew also opens a file that exists, so without this the "abc" of the last round could
        // hide a write that stored nothing.
        std::filesystem::remove("f");
        Handle f = OpenNew("f");
        faults.Inject(Op::Write, 1, FaultKind::Short, error);
        std::uint32_t done = 0;
        EXPECT_FALSE(Files().Write(f, "abcdef", 6, &done));
        // Half of 6 bytes is 3: the count is set although the call fails, and those bytes do reach
        // the file.
        EXPECT_EQ(done, 3u);
        EXPECT_EQ(Files().LastError(), error);
        Files().Close(f);
        EXPECT_EQ(ReadFileBytes("f"), "abc");
    }
}

TEST_F(FaultInjectionTest, ShortReadDeliversHalfAndReportsSuccess) {
    WriteFileBytes("f", "abcdefgh");
    Handle f = 0;
    ASSERT_TRUE(Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &f));
    faults.Inject(Op::Read, 1, FaultKind::Short);
    char buffer[8] = {};
    std::uint32_t done = 0;
    // Unlike a short write, a short read succeeds, with 4 of 8 bytes; only the count tells the
    // caller that more is to come.
    EXPECT_TRUE(Files().Read(f, buffer, 8, &done));
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(std::string(buffer, done), "abcd");
    EXPECT_EQ(faults.FaultsInjected(), 1);
    Files().Close(f);
}

TEST_F(FaultInjectionTest, LogRecordsEveryCallWithItsPathCountAndResult) {
    // Only Remove calls count towards this fault, so the four calls of other kinds before it go
    // through.
    faults.Inject(Op::Remove, 1);
    Handle f = OpenNew("f");
    std::uint32_t done = 0, at = 0;
    Files().Write(f, "abc", 3, &done);
    Files().Seek(f, 1, &at);
    Files().Close(f);
    Files().Remove("f");
    // Calls that take a handle are logged with an empty path. The count is the bytes for a write,
    // here 3, and the offset for a seek, here 1.
    struct Expected {
        Op op;
        std::string path;
        std::uint32_t count;
        bool ok;
    } expected[] = {
        {Op::Open, "f", 0, true}, {Op::Write, "", 3, true},    {Op::Seek, "", 1, true},
        {Op::Close, "", 0, true}, {Op::Remove, "f", 0, false},
    };
    // Must stop the test on a mismatch, since the loop indexes the log up to the expected length.
    ASSERT_EQ(faults.Log().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(faults.Log()[i].op, expected[i].op);
        EXPECT_EQ(faults.Log()[i].path, expected[i].path);
        EXPECT_EQ(faults.Log()[i].count, expected[i].count);
        EXPECT_EQ(faults.Log()[i].ok, expected[i].ok);
    }
    faults.ClearLog();
    EXPECT_TRUE(faults.Log().empty());
}

TEST_F(FaultInjectionTest, TalliesLiveHandlesMappingsAndViewsEvenWhenReleasesFail) {
    WriteFileBytes("f", "mapped");
    Handle f = 0, mapping = 0;
    const std::uint8_t* view = nullptr;
    ASSERT_TRUE(Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &f));
    ASSERT_TRUE(Files().CreateMapping(f, &mapping));
    ASSERT_TRUE(Files().MapView(mapping, &view));
    EXPECT_EQ(faults.LiveHandles(), 1);
    EXPECT_EQ(faults.LiveMappings(), 1);
    EXPECT_EQ(faults.LiveViews(), 1);

    // A failed open, mapping or view holds nothing.
    Handle other = 0;
    // The open above came before this Inject and does not count, so the next one fails.
    faults.Inject(Op::Open, 1);
    EXPECT_FALSE(Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &other));
    faults.Inject(Op::MapView, 1);
    const std::uint8_t* second = nullptr;
    EXPECT_FALSE(Files().MapView(mapping, &second));
    EXPECT_EQ(faults.LiveHandles(), 1);
    EXPECT_EQ(faults.LiveViews(), 1);

    // A release that reports failure has still released.
    faults.Inject(Op::UnmapView, 1);
    faults.Inject(Op::CloseMapping, 1);
    faults.Inject(Op::Close, 1);
    // The 6 is the length of "mapped". The view goes first, then its mapping, then the file, the
    // reverse of how they were obtained.
    EXPECT_FALSE(Files().UnmapView(view, 6));
    EXPECT_FALSE(Files().CloseMapping(mapping));
    EXPECT_FALSE(Files().Close(f));
    EXPECT_EQ(faults.LiveHandles(), 0);
    EXPECT_EQ(faults.LiveMappings(), 0);
    EXPECT_EQ(faults.LiveViews(), 0);
}

TEST_F(FaultInjectionTest, ListingPassesThroughOrFailsWithTheChosenError) {
    WriteFileBytes("f", "x");
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(Files().ListDirectory(".", &entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "f");
    faults.Inject(Op::ListDirectory, 1, FaultKind::Fail, FileError::AccessDenied);
    EXPECT_FALSE(Files().ListDirectory(".", &entries));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    // The list still held "f" from the first call; a failed listing must not leave old entries
    // behind.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(faults.Calls(Op::ListDirectory), 2);
    EXPECT_EQ(faults.Log().back().path, ".");
}

}  // namespace
}  // namespace platform::testing
