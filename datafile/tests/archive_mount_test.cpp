// Mounting and unmounting archives: what is refused, what is held, and the
// order of g_archiveList.
#include "datafile/archive_mount.h"

#include <gtest/gtest.h>

#include <string>

#include "datafile/testing/archive_test_support.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

using platform::FileError;
using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::Op;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

class ArchiveMountTest : public ::testing::Test {
  protected:
    void TearDown() override { UnmountAllArchives(); }
    ScopedTempDir dir;
    FaultInjectingFileServices faults;
};

// An empty root: the smallest archive there is.
std::string EmptyArchive(std::uint32_t flags) { return HandArchive(flags, 0, ""); }

TEST_F(ArchiveMountTest, RefusesWhatIsNoArchiveAndHoldsNothing) {
    struct Case {
        const char* path;
        std::string bytes;  // empty: no file
        ArchiveOpenProblem problem;
        std::uint32_t flags;
    } cases[] = {
        {"missing.arc", "", ArchiveOpenProblem::NotOpened, 0},
        {"short.arc", EmptyArchive(0).substr(0, 11), ArchiveOpenProblem::TooShort, 0},
        {"dir.arc", EmptyArchive(DF_READ), ArchiveOpenProblem::UnknownFlags, DF_READ},
        {"mapped.arc", EmptyArchive(DF_MAPPED), ArchiveOpenProblem::UnknownFlags, DF_MAPPED},
        {"high.arc", EmptyArchive(0x100 | DF_SCRAMBLED), ArchiveOpenProblem::UnknownFlags,
         0x100 | DF_SCRAMBLED},
    };
    ScopedFileServices scope(faults);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        if (!c.bytes.empty()) WriteFileBytes(c.path, c.bytes);
        ArchiveOpenFailure failure;
        EXPECT_EQ(MountArchive(c.path, &failure), nullptr);
        EXPECT_EQ(failure.problem, c.problem);
        EXPECT_EQ(failure.flags, c.flags);
        EXPECT_EQ(g_archiveList, nullptr);
        EXPECT_EQ(faults.LiveHandles(), 0);
    }
}

TEST_F(ArchiveMountTest, FailedMappingReleasesTheFile) {
    WriteFileBytes("ok.arc", EmptyArchive(DF_COMPRESSED));
    ScopedFileServices scope(faults);
    for (Op op : {Op::CreateMapping, Op::MapView}) {
        faults.ClearFaults();
        faults.Inject(op, 1, platform::testing::FaultKind::Fail, FileError::OutOfMemory);
        ArchiveOpenFailure failure;
        EXPECT_EQ(MountArchive("ok.arc", &failure), nullptr);
        EXPECT_EQ(failure.problem, ArchiveOpenProblem::NotMapped);
        EXPECT_EQ(failure.error, FileError::OutOfMemory);
        EXPECT_EQ(faults.LiveHandles(), 0);
        EXPECT_EQ(faults.LiveMappings(), 0);
        EXPECT_EQ(faults.LiveViews(), 0);
    }
}

TEST_F(ArchiveMountTest, MountsAppendAndUnmountsReleaseEverything) {
    for (const char* name : {"a.arc", "b.arc", "c.arc"}) WriteFileBytes(name, EmptyArchive(0));
    WriteFileBytes("both.arc", EmptyArchive(DF_SCRAMBLED | DF_COMPRESSED));
    ScopedFileServices scope(faults);
    ArchiveNode* a = MountArchive("a.arc");
    ArchiveNode* b = MountArchive("b.arc");
    ArchiveNode* c = MountArchive("c.arc");
    ArchiveNode* both = MountArchive("both.arc");
    ASSERT_TRUE(a && b && c && both);
    EXPECT_EQ(both->archive->archiveFlags, DF_SCRAMBLED | DF_COMPRESSED);
    EXPECT_EQ(a->enabled, 1);
    EXPECT_NE(a->archive->fileHandle, nullptr);
    EXPECT_NE(a->archive->mappedBase, nullptr);

    EXPECT_TRUE(UnmountArchive(b));
    EXPECT_EQ(g_archiveList, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, both);
    EXPECT_FALSE(UnmountArchive(b));
    UnmountAllArchives();
    EXPECT_EQ(g_archiveList, nullptr);
    EXPECT_EQ(faults.LiveHandles(), 0);
    EXPECT_EQ(faults.LiveViews(), 0);
}

}  // namespace
}  // namespace datafile::testing
