// The guard of files: what it releases, and when.
#include "heightconv/system/scoped_handles.h"

#include <gtest/gtest.h>

#include <utility>

#include "heightconv/system/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Members are built in this order and destroyed in reverse, so the services that `use` refers to
// outlive it. Guards local to a test body go before the fixture does, while `files` can still
// count their closes.
class ConverterScopedHandlesTest : public ::testing::Test {
  protected:
    void SetUp() override { WriteFileBytes("f", "mapped bytes"); }
    bool OpenF(ScopedFile& file) {
        return file.Open("f", Access::Read, Share::Read, Disposition::OpenExisting);
    }

    ScopedTempDir dir;
    FaultInjectingFileServices files;
    ScopedFileServices use{files};
};

TEST_F(ConverterScopedHandlesTest, GuardsReleaseWhenTheyGo) {
    {
        ScopedFile file;
        ASSERT_TRUE(OpenF(file));
        ScopedFile other;
        ASSERT_TRUE(OpenF(other));
        // A second open or a reset lets go of what was held first.
        ASSERT_TRUE(OpenF(other));
        // Three opens less the one close that the reopening made leave two live handles.
        EXPECT_EQ(files.Calls(Op::Close), 1);
        EXPECT_EQ(files.LiveHandles(), 2);
    }
    // The close from the reopening plus one for each guard leaving the block.
    EXPECT_EQ(files.Calls(Op::Close), 3);
    EXPECT_EQ(files.LiveHandles(), 0);
}

TEST_F(ConverterScopedHandlesTest, FailedTakesHoldNothingAndCloseReportsAFailedRelease) {
    ScopedFile missing;
    EXPECT_FALSE(missing.Open("missing", Access::Read, Share::Read, Disposition::OpenExisting));
    EXPECT_FALSE(missing.Held());
    EXPECT_TRUE(missing.Close()) << "nothing held, nothing to fail";

    ScopedFile file;
    ASSERT_TRUE(OpenF(file));
    // Makes the next close report failure; the guard must still end up empty, or its destructor
    // would close the same handle again.
    files.Inject(Op::Close, 1);
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.Held());
    EXPECT_EQ(files.LiveHandles(), 0);
    // This also shows that closing the empty `missing` never reached the services.
    EXPECT_EQ(files.Calls(Op::Close), 1) << "a guard releases once";
}

TEST_F(ConverterScopedHandlesTest, ReleaseHandsOverAndMovesTransferOwnership) {
    Handle handed = 0;
    {
        ScopedFile file;
        ASSERT_TRUE(OpenF(file));
        ScopedFile moved(std::move(file));
        EXPECT_FALSE(file.Held());
        ScopedFile assigned;
        ASSERT_TRUE(OpenF(assigned));
        assigned = std::move(moved);
        // Two files were opened; the one `assigned` held is closed, and the one that came through
        // `moved` stays live.
        EXPECT_EQ(files.LiveHandles(), 1) << "the assignment closed what it held";
        ScopedFile reset;
        Handle another = 0;
        ASSERT_TRUE(
            Files().Open("f", Access::Read, Share::Read, Disposition::OpenExisting, &another));
        reset.Reset(another);
        // Release gives up the handle without closing it, so it outlives the block and the test
        // must close it.
        handed = assigned.Release();
    }
    // Only the reset guard's file was left to it.
    EXPECT_EQ(files.LiveHandles(), 1);
    EXPECT_TRUE(Files().Close(handed));
}

}  // namespace
}  // namespace heightconv::system::testing
