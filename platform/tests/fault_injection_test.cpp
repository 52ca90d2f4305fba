#include <gtest/gtest.h>

#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"

namespace platform::testing {
namespace {

TEST(FaultInjection, FailsTheNthCallOnceOrPersistently) {
    ScopedTempDir dir;
    FaultInjectingFileServices faults;
    ScopedFileServices use(faults);
    faults.Inject(Op::MakeDirectory, 2, FaultKind::Fail, FileError::AccessDenied);
    EXPECT_TRUE(Files().MakeDirectory("a"));
    EXPECT_FALSE(Files().MakeDirectory("b"));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    EXPECT_TRUE(Files().MakeDirectory("c"));

    faults.Inject(Op::MakeDirectory, 1, FaultKind::Fail, FileError::Io, true);
    EXPECT_FALSE(Files().MakeDirectory("d"));
    EXPECT_FALSE(Files().MakeDirectory("e"));
    EXPECT_EQ(faults.Calls(Op::MakeDirectory), 5);
    EXPECT_EQ(faults.FaultsInjected(), 3);
}

TEST(FaultInjection, ShortWriteTransfersHalfAndReportsDiskFull) {
    ScopedTempDir dir;
    FaultInjectingFileServices faults;
    ScopedFileServices use(faults);
    Handle f;
    ASSERT_TRUE(
        Files().Open("f", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways, &f));
    faults.Inject(Op::Write, 1, FaultKind::Short);
    std::uint32_t done = 0;
    EXPECT_FALSE(Files().Write(f, "abcdef", 6, &done));
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(Files().LastError(), FileError::DiskFull);
    EXPECT_EQ(faults.LiveHandles(), 1);
    Files().Close(f);
    EXPECT_EQ(faults.LiveHandles(), 0);
    EXPECT_EQ(ReadFileBytes("f"), "abc");
}

}  // namespace
}  // namespace platform::testing
