// The guards of files, mappings and views: what they release, and when.
#include "platform/scoped_handles.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

// The file f holds exactly 12 bytes, "mapped bytes", which is the length the tests pass to Map and
// UnmapView.
class ScopedHandlesTest : public ::testing::Test {
  protected:
    void SetUp() override { WriteFileBytes("f", "mapped bytes"); }
    bool OpenF(ScopedFile& file) {
        return file.Open("f", Access::Read, Share::Read, Disposition::OpenExisting);
    }

    ScopedTempDir dir;
    FaultInjectingFileServices files;
    // Built from files, so it is declared after it: members are destroyed in reverse order, and
    // this one goes first.
    ScopedFileServices use{files};
};

// Locals are destroyed in reverse order of declaration, so the scope's end must unmap the view,
// then close the mapping, then the file.
TEST_F(ScopedHandlesTest, GuardsReleaseInReverseOrderWhenTheyGo) {
    {
        ScopedFile file;
        ASSERT_TRUE(OpenF(file));
        ScopedMapping mapping;
        ASSERT_TRUE(mapping.Create(file.Get()));
        ScopedView view;
        ASSERT_TRUE(view.Map(mapping.Get(), 12));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Get()), 12), "mapped bytes");
        // Drops the opening calls, so entries 0 to 2 are the releases made at the closing brace.
        files.ClearLog();
    }
    ASSERT_EQ(files.Log().size(), 3u);
    EXPECT_EQ(files.Log()[0].op, Op::UnmapView);
    // The view's guard has to keep the length given to Map, as unmapping passes it on.
    EXPECT_EQ(files.Log()[0].count, 12u);
    EXPECT_EQ(files.Log()[1].op, Op::CloseMapping);
    EXPECT_EQ(files.Log()[2].op, Op::Close);
    EXPECT_EQ(files.LiveHandles() + files.LiveMappings() + files.LiveViews(), 0);
}

TEST_F(ScopedHandlesTest, FailedTakesHoldNothingAndCloseReportsAFailedRelease) {
    ScopedFile missing;
    EXPECT_FALSE(missing.Open("missing", Access::Read, Share::Read, Disposition::OpenExisting));
    EXPECT_FALSE(missing.Held());
    EXPECT_TRUE(missing.Close()) << "nothing held, nothing to fail";

    ScopedFile file;
    ASSERT_TRUE(OpenF(file));
    ScopedMapping mapping;
    files.Inject(Op::CreateMapping, 1);
    EXPECT_FALSE(mapping.Create(file.Get()));
    EXPECT_FALSE(mapping.Held());
    files.Inject(Op::Close, 1);
    // A failed close still empties the guard, so its destructor has nothing to close a second
    // time.
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.Held());
    EXPECT_EQ(files.LiveHandles(), 0);
    // Counted before the destructors run; the empty guard's Close() above added no call.
    EXPECT_EQ(files.Calls(Op::Close), 1) << "a guard releases once";
}

TEST_F(ScopedHandlesTest, ReleaseHandsOverAndMovesTransferOwnership) {
    Handle handed = 0;
    const std::uint8_t* view = nullptr;
    {
        ScopedFile file;
        ASSERT_TRUE(OpenF(file));
        // The file's handle passes from file to moved to assigned, and each guard it leaves must
        // be empty or it would be closed twice.
        ScopedFile moved(std::move(file));
        EXPECT_FALSE(file.Held());
        ScopedFile assigned;
        assigned = std::move(moved);
        ScopedMapping mapping;
        ASSERT_TRUE(mapping.Create(assigned.Get()));
        ScopedView mapped;
        ASSERT_TRUE(mapped.Map(mapping.Get(), 12));
        ScopedView kept(std::move(mapped));
        // Release() gives up the raw view without unmapping it, so it outlives both the guard and
        // the mapping.
        view = kept.Release();
        handed = assigned.Release();
    }
    // Only the mapping was left to its guard.
    EXPECT_EQ(files.LiveHandles(), 1);
    EXPECT_EQ(files.LiveMappings(), 0);
    EXPECT_EQ(files.LiveViews(), 1);
    // After Release() the caller owes the release, with the same length of 12.
    EXPECT_TRUE(Files().UnmapView(view, 12));
    EXPECT_TRUE(Files().Close(handed));
}

}  // namespace
}  // namespace platform::testing
