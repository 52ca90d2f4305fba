// Opening and closing: the three paths, the fallback chain, the write-back
// and what a failure leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "datafile/data_file.h"
#include "datafile/image_memory.h"
#include "datafile/testing/image_bytes.h"
#include "platform/testing/fault_injecting_file_services.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::FileError;
using platform::ScopedFileServices;
using platform::testing::FaultInjectingFileServices;
using platform::testing::FaultKind;
using platform::testing::Op;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// The names in a directory, sorted.
std::vector<std::string> EntriesOf(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before a test compares
    // them with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

// The state that a failed Open or a Close must leave. Data alone proves nothing, since an open
// empty file has null data too, so the flags and both handles are checked with it.
void ExpectClosedAndEmpty(const DataFile& f) {
    EXPECT_EQ(f.openFlags, 0u);
    EXPECT_EQ(f.data, nullptr);
    EXPECT_EQ(f.fileHandle, nullptr);
    EXPECT_EQ(f.mappingHandle, nullptr);
}

// The members' order matters: `use` takes a reference to `files`, so it is declared after it and
// destroyed before it. The directory comes first and therefore outlives both.
class OpenTest : public ::testing::Test {
  protected:
    ScopedTempDir dir;
    FaultInjectingFileServices files;
    ScopedFileServices use{files};

    // Counts what the injected services still have open for all objects together, so a test calls
    // it only when no object should hold a handle.
    void ExpectNothingLive() {
        EXPECT_EQ(files.LiveHandles(), 0);
        EXPECT_EQ(files.LiveMappings(), 0);
        EXPECT_EQ(files.LiveViews(), 0);
    }
};

TEST_F(OpenTest, WriteOfANewNameCreatesTheDirectoriesAndAnEmptyFile) {
    {
        DataFile f;
        ASSERT_TRUE(f.Open("a\\b/c.prp", DF_WRITE));
        EXPECT_EQ(f.size, 0u);
        // An empty image has no block at all. Null data with a live file handle is therefore a
        // good open, not a failed one.
        EXPECT_EQ(f.capacity, 0u);
        EXPECT_EQ(f.data, nullptr);
        EXPECT_NE(f.fileHandle, nullptr);
        EXPECT_NE(f.writeTime, 0u);
        EXPECT_TRUE(f.Close());
    }
    // The backslash separated "a" from "b": no name on disk holds one.
    EXPECT_EQ(EntriesOf("."), Names{"a"});
    EXPECT_EQ(EntriesOf("a"), Names{"b"});
    EXPECT_EQ(EntriesOf("a/b"), Names{"c.prp"});
    EXPECT_EQ(fs::file_size("a/b/c.prp"), 0u);
    ExpectNothingLive();
}

TEST_F(OpenTest, BackslashSeparatesDirectoriesInEveryMode) {
    fs::create_directories("sub/deep");
    WriteFileBytes("sub/deep/level.prp", "on disk");
    for (std::uint32_t flags : {DF_READ, DF_MAPPED, DF_WRITE}) {
        // The object dies at the end of each pass. In the write pass its destructor puts the
        // unchanged bytes back and gives up the exclusive handle.
        DataFile f;
        ASSERT_TRUE(f.Open("sub\\deep\\level.prp", flags)) << flags;
        EXPECT_EQ(Image(f), "on disk") << flags;
    }
    EXPECT_EQ(EntriesOf("."), Names{"sub"});
    EXPECT_EQ(EntriesOf("sub"), Names{"deep"});

    // Written through a new backslash name, the file lands in real directories.
    {
        // There is no Close here: the destructor does the write-back, so the block has to end
        // before the file is read.
        DataFile f;
        ASSERT_TRUE(f.Open("x1\\y1\\z.prp", DF_WRITE));
        f.WriteLine("new");
    }
    EXPECT_EQ(EntriesOf("."), (Names{"sub", "x1"}));
    EXPECT_EQ(EntriesOf("x1"), Names{"y1"});
    EXPECT_EQ(ReadFileBytes("x1/y1/z.prp"), "new\r\n");
}

TEST_F(OpenTest, BackslashNameIsRestoredFromTheRetiredCopyUnderRealDirectories) {
    fs::create_directories("OLDCRAP/maps/old");
    WriteFileBytes("OLDCRAP/maps/old/x.prp", "retired");
    DataFile f;
    ASSERT_TRUE(f.Open("maps\\old/x.prp", DF_READ));
    EXPECT_EQ(Image(f), "retired");
    // Capitals sort before small letters in byte order, so OLDCRAP comes first.
    EXPECT_EQ(EntriesOf("."), (Names{"OLDCRAP", "maps"}));
    EXPECT_EQ(EntriesOf("maps/old"), Names{"x.prp"});
    // The retired copy is moved, not copied: its file is gone, while the directories that held it
    // stay behind, empty.
    EXPECT_EQ(EntriesOf("OLDCRAP/maps/old"), Names{});
}

TEST_F(OpenTest, WriteBackRewritesFromOffsetZeroAndNeverShortens) {
    WriteFileBytes("f", "0123456789");
    DataFile f;
    ASSERT_TRUE(f.Open("f", DF_WRITE));
    EXPECT_EQ(Image(f), "0123456789");
    f.Write("ab", 2);
    // The exclusive handle keeps every other opener out until Close.
    DataFile reader;
    EXPECT_FALSE(reader.Open("f", DF_READ));
    // Drops the calls made by the two opens, so that entry 0 of the log is the first call Close
    // makes.
    files.ClearLog();
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(ReadFileBytes("f"), "ab23456789");
    // One seek to the start and one write of the whole image.
    ASSERT_GE(files.Log().size(), 2u);
    EXPECT_EQ(files.Log()[0].op, Op::Seek);
    EXPECT_EQ(files.Log()[0].count, 0u);
    EXPECT_EQ(files.Log()[1].op, Op::Write);
    // All 10 bytes go out although only 2 changed: the image does not track which part was
    // written.
    EXPECT_EQ(files.Log()[1].count, 10u);
    EXPECT_EQ(files.Calls(Op::Write), 1);
    ExpectNothingLive();
}

TEST_F(OpenTest, PlainReadHoldsNoHandleAndReadsInOneCall) {
    WriteFileBytes("f", std::string(300000, 'r'));
    DataFile f;
    ASSERT_TRUE(f.Open("f", DF_READ));
    EXPECT_EQ(f.size, 300000u);
    // 300000 bytes is more than four growth steps of 0x10000, yet the capacity equals the size: an
    // image that is read in gets no spare room.
    EXPECT_EQ(f.capacity, 300000u);
    // State records what was done to the image, not what was asked for, so a plain read leaves no
    // bit in it. The request itself is kept in openFlags.
    EXPECT_EQ(f.state, 0u);
    EXPECT_EQ(f.fileHandle, nullptr);
    EXPECT_NE(f.writeTime, 0u);
    EXPECT_EQ(files.Calls(Op::Read), 1);
    EXPECT_EQ(files.LiveHandles(), 0);
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Close()) << "closing a closed object reports false";
}

TEST_F(OpenTest, MappedReadPresentsTheViewAndReleasesItAtClose) {
    WriteFileBytes("f", "mapped");
    DataFile f;
    ASSERT_TRUE(f.Open("f", DF_MAPPED | DF_READ));
    EXPECT_EQ(f.state, DF_MAPPED);
    EXPECT_EQ(Image(f), "mapped");
    // Unlike a plain read, a mapped one keeps the file and the mapping open for as long as the
    // view is presented, and Close has to release all three.
    EXPECT_NE(f.fileHandle, nullptr);
    EXPECT_NE(f.mappingHandle, nullptr);
    EXPECT_EQ(files.LiveViews(), 1);
    EXPECT_TRUE(f.Close());
    ExpectNothingLive();
}

// A mapping of zero length is refused by the system, so a caller that maps files must expect an
// empty one to fail where a plain read succeeds.
TEST_F(OpenTest, EmptyFileReadsAsAnEmptyImageButCannotBeMapped) {
    WriteFileBytes("empty", "");
    DataFile f;
    ASSERT_TRUE(f.Open("empty", DF_READ));
    EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(f.data, nullptr);
    // The object is still open from the plain read. This failing Open must also drop that earlier
    // state, which the next check confirms.
    EXPECT_FALSE(f.Open("empty", DF_MAPPED));
    ExpectClosedAndEmpty(f);
    ExpectNothingLive();
}

TEST_F(OpenTest, WriteWinsOverMapped) {
    WriteFileBytes("f", "abc");
    DataFile f;
    ASSERT_TRUE(f.Open("f", DF_WRITE | DF_MAPPED));
    // openFlags keeps the mapped bit that the caller passed, while state does not: code that wants
    // to know whether data is a view has to ask state.
    EXPECT_EQ(f.openFlags, DF_WRITE | DF_MAPPED);
    EXPECT_EQ(f.state & DF_MAPPED, 0u);
    EXPECT_EQ(f.mappingHandle, nullptr);
    f.Write("X", 1);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(ReadFileBytes("f"), "Xbc");
}

TEST_F(OpenTest, OpeningAgainWritesTheOldImageBackFirst) {
    DataFile f;
    ASSERT_TRUE(f.Open("first", DF_WRITE));
    f.WriteLine("kept");
    WriteFileBytes("second", "2");
    // Open closes whatever the object still holds before it starts, so the pending image of
    // "first" reaches the disk without a call to Close.
    ASSERT_TRUE(f.Open("second", DF_READ));
    EXPECT_EQ(ReadFileBytes("first"), "kept\r\n");
    EXPECT_EQ(Image(f), "2");
}

// The same object of the test serves both modes, so each pass closes the file before moving it
// back: the mapped open would otherwise still hold it.
TEST_F(OpenTest, MissingNameIsRestoredFromTheRetiredCopy) {
    fs::create_directories("OLDCRAP/maps/old");
    WriteFileBytes("OLDCRAP/maps/old/x.prp", "retired");
    for (std::uint32_t flags : {DF_READ, DF_MAPPED}) {
        DataFile f;
        ASSERT_TRUE(f.Open("maps/old/x.prp", flags)) << flags;
        EXPECT_EQ(Image(f), "retired");
        EXPECT_TRUE(fs::exists("maps/old/x.prp"));
        EXPECT_FALSE(fs::exists("OLDCRAP/maps/old/x.prp"));
        // Put it back for the next mode.
        f.Close();
        fs::rename("maps/old/x.prp", "OLDCRAP/maps/old/x.prp");
    }
}

// Directories for a restore may be made only once a retired copy is known to exist. Otherwise each
// probe for a missing name would leave empty directories behind.
TEST_F(OpenTest, MissingNameWithoutARetiredCopyFailsAndCreatesNothing) {
    DataFile f;
    EXPECT_FALSE(f.Open("d1/d2/x.prp", DF_READ));
    EXPECT_FALSE(f.Open("d1/d2/x.prp", DF_MAPPED));
    ExpectClosedAndEmpty(f);
    EXPECT_FALSE(fs::exists("d1"));
    EXPECT_EQ(files.Calls(Op::MakeDirectory), 0);
}

// Only a missing file may lead to the retired copy. Here the name exists but is locked by the
// writer, and treating that as missing would replace the current content with the old one.
TEST_F(OpenTest, NameHeldByAWriterIsNotReplacedByItsRetiredCopy) {
    WriteFileBytes("x.prp", "current");
    fs::create_directory("OLDCRAP");
    WriteFileBytes("OLDCRAP/x.prp", "retired");
    DataFile writer, reader;
    ASSERT_TRUE(writer.Open("x.prp", DF_WRITE));
    EXPECT_FALSE(reader.Open("x.prp", DF_READ));
    EXPECT_EQ(ReadFileBytes("OLDCRAP/x.prp"), "retired");
    writer.Close();
    EXPECT_EQ(ReadFileBytes("x.prp"), "current");
}

TEST_F(OpenTest, OverlongNamesAndZeroFlagsAreRefusedWithNothingTouched) {
    // The limit counts characters without the terminating zero: (max - 2) + 2 gives exactly max,
    // which is accepted, and (max - 1) + 2 gives max + 1, which is refused.
    std::string longest = std::string(kDataFileMaxName - 2, 'n') + "/f";
    std::string tooLong = std::string(kDataFileMaxName - 1, 'n') + "/f";
    DataFile f;
    EXPECT_FALSE(f.Open(tooLong.c_str(), DF_WRITE));
    // The length is checked before the first platform call, so a refused name creates no directory
    // even in write mode.
    EXPECT_EQ(files.Calls(Op::MakeDirectory) + files.Calls(Op::Open), 0);
    EXPECT_FALSE(f.Open("x", 0));
    ExpectClosedAndEmpty(f);
    ASSERT_TRUE(f.Open(longest.c_str(), DF_WRITE));
    EXPECT_TRUE(f.Close());
}

// Every platform call an open makes, failed in turn: the open fails, leaves
// the object closed, and holds nothing.
TEST_F(OpenTest, EveryFailureDuringOpenLeavesNothingBehind) {
    struct Case {
        const char* mode;
        std::uint32_t flags;
        Op op;
        FaultKind kind;
    } cases[] = {
        {"write", DF_WRITE, Op::Open, FaultKind::Fail},
        {"write", DF_WRITE, Op::Size, FaultKind::Fail},
        {"write", DF_WRITE, Op::Read, FaultKind::Fail},
        {"write", DF_WRITE, Op::Read, FaultKind::Short},
        {"plain", DF_READ, Op::Size, FaultKind::Fail},
        {"plain", DF_READ, Op::Read, FaultKind::Fail},
        {"plain", DF_READ, Op::Read, FaultKind::Short},
        {"mapped", DF_MAPPED, Op::Size, FaultKind::Fail},
        {"mapped", DF_MAPPED, Op::CreateMapping, FaultKind::Fail},
        {"mapped", DF_MAPPED, Op::MapView, FaultKind::Fail},
    };
    WriteFileBytes("f", "content");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + platform::testing::OpName(c.op));
        // Faults of the previous pass are removed first, or they could hit a call that this case
        // means to succeed.
        files.ClearFaults();
        files.Inject(c.op, 1, c.kind);
        DataFile f;
        EXPECT_FALSE(f.Open("f", c.flags));
        ExpectClosedAndEmpty(f);
        ExpectNothingLive();
        // This matters most for the write cases: an open that fails halfway must not write its
        // partly read image back over the good file.
        EXPECT_EQ(ReadFileBytes("f"), "content");
    }
}

TEST_F(OpenTest, FailedRestoreMoveFailsTheOpenAndKeepsTheRetiredCopy) {
    fs::create_directory("OLDCRAP");
    WriteFileBytes("OLDCRAP/x", "retired");
    // The copy is found but cannot be moved. The open then fails instead of reading the file from
    // its retired place.
    files.Inject(Op::Move, 1);
    DataFile f;
    EXPECT_FALSE(f.Open("x", DF_READ));
    ExpectClosedAndEmpty(f);
    EXPECT_EQ(ReadFileBytes("OLDCRAP/x"), "retired");
    ExpectNothingLive();
}

TEST_F(OpenTest, FailedWriteTimeQueryGivesZero) {
    WriteFileBytes("f", "x");
    files.Inject(Op::WriteTime, 1);
    DataFile f;
    ASSERT_TRUE(f.Open("f", DF_READ));
    // The write time is only information, so a failed query does not fail the open. Zero stands
    // for "not known"; the successful opens above expect a nonzero value.
    EXPECT_EQ(f.writeTime, 0u);
}

// A write-back that cannot complete is reported, and Close still releases all.
TEST_F(OpenTest, FailedWriteBackMakesCloseReturnFalse) {
    struct Case {
        Op op;
        FaultKind kind;
        FileError error;
    } cases[] = {
        {Op::Seek, FaultKind::Fail, FileError::Io},
        {Op::Write, FaultKind::Fail, FileError::Io},
        {Op::Write, FaultKind::Short, FileError::DiskFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::testing::OpName(c.op));
        DataFile f;
        ASSERT_TRUE(f.Open("out", DF_WRITE));
        f.WriteLine("some text");
        files.ClearFaults();
        // Injected after Open and WriteLine, so that the fault meets the write-back in Close and
        // not the opening.
        files.Inject(c.op, 1, c.kind, c.error);
        EXPECT_FALSE(f.Close());
        ExpectClosedAndEmpty(f);
        ExpectNothingLive();
        files.ClearFaults();
        // A short write may have left part of the text behind. Without the removal the next pass
        // would open that instead of a new, empty file.
        fs::remove("out");
    }
}

TEST_F(OpenTest, ImageThatCouldNotGrowIsNotWrittenBack) {
    WriteFileBytes("out", "old");
    DataFile f;
    ASSERT_TRUE(f.Open("out", DF_WRITE));
    datafile::SetAllocationFilter([](std::size_t) { return false; });
    // Eleven bytes do not fit into the three the image has, so it must grow and is refused. The
    // second write needs more than three bytes as well.
    f.Write("new content", 11);
    f.Write("more", 4);
    // Memory is available again before Close, so its false result comes from the remembered failed
    // write. A failed write spoils the image for good, even if later steps could succeed.
    datafile::SetAllocationFilter(nullptr);
    EXPECT_EQ(f.size, 3u);
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(ReadFileBytes("out"), "old");
    ExpectNothingLive();
}

TEST_F(OpenTest, ReadOnlyFileCannotBeOpenedForWriting) {
    WriteFileBytes("ro", "keep");
    ::chmod("ro", 0444);
    DataFile f;
    EXPECT_FALSE(f.Open("ro", DF_WRITE));
    // The failed write open leaves the object fit for use, and reading needs no write permission.
    ASSERT_TRUE(f.Open("ro", DF_READ));
    EXPECT_EQ(Image(f), "keep");
}

}  // namespace
}  // namespace datafile::testing
