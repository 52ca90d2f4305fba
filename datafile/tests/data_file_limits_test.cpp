// Inputs outside what the layer can hold or should touch: files of 4 GiB or
// more, retired paths that leave OLDCRAP, and images that memory cannot hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "datafile/archive_file.h"
#include "datafile/archive_mount.h"
#include "datafile/data_file.h"
#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/testing/archive_test_support.h"
#include "datafile/testing/image_bytes.h"
#include "platform/file_services.h"
#include "platform/mapped_view_copy.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace datafile::testing {
namespace {

namespace fs = std::filesystem;
using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

constexpr std::uintmax_t kFourGiB = std::uintmax_t{1} << 32;

// A sparse file of 4 GiB + 46 bytes, whose low 32 bits of size say 46.
bool MakeHugeFile(const char* name) {
    WriteFileBytes(name, "");
    std::error_code error;
    fs::resize_file(name, kFourGiB + 46, error);
    return !error && fs::file_size(name) == kFourGiB + 46;
}

TEST(DataFileLimits, FilesOfFourGiBOrMoreAreRefusedNotCutToTheirLowBits) {
    ScopedTempDir dir;
    if (!MakeHugeFile("huge.prp")) GTEST_SKIP() << "no sparse files here";
    platform::Handle file;
    ASSERT_TRUE(platform::Files().Open("huge.prp", platform::Access::Read, platform::Share::Read,
                                       platform::Disposition::OpenExisting, &file));
    std::uint32_t size = 0;
    EXPECT_FALSE(platform::Files().Size(file, &size));
    EXPECT_EQ(platform::Files().LastError(), platform::FileError::TooLarge);
    platform::Files().Close(file);

    for (std::uint32_t flags : {DF_READ, DF_MAPPED, DF_WRITE, DF_READ | DF_COMPRESSED}) {
        SCOPED_TRACE(flags);
        DataFile f;
        EXPECT_FALSE(f.Open("huge.prp", flags));
        EXPECT_EQ(f.openFlags, 0u);
    }
    ArchiveFile archive;
    ArchiveOpenFailure failure;
    EXPECT_FALSE(archive.Open("huge.prp", &failure));
    EXPECT_EQ(failure.error, platform::FileError::TooLarge);
    EXPECT_EQ(fs::file_size("huge.prp"), kFourGiB + 46);
}

// An image holds up to 4 GiB - 1 bytes: the last 64 KiB growth step stops at
// that size instead of failing, and a write past it fails without growing.
TEST(DataFileLimits, AnImageGrowsToTheLargestSize32BitsHoldButNoFurther) {
    ScopedTempDir dir;
    DataFile f;
    ASSERT_TRUE(f.Open("big.dat", DF_WRITE));
    f.position = UINT32_MAX - 5;
    f.Write("0123456789", 10);
    EXPECT_TRUE(f.writeFailed);
    EXPECT_EQ(f.problem, DataFile::Problem::TooLargeForForm);
    EXPECT_EQ(f.size, 0u);
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(fs::file_size("big.dat"), 0u);

    if (sizeof(void*) < 8) GTEST_SKIP() << "no room for 4 GiB in this address space";
    ASSERT_TRUE(f.Open("big.dat", DF_WRITE));
    // Only the pages written are touched: the rest of the image stays unmapped.
    f.position = UINT32_MAX - 10;
    f.Write("0123456789", 10);
    ASSERT_FALSE(f.writeFailed);
    EXPECT_EQ(f.size, UINT32_MAX - 0u);
    EXPECT_EQ(f.capacity, UINT32_MAX - 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(f.data) + UINT32_MAX - 10, 10), "0123456789");
    // Not written back: 4 GiB of disk for one test is too much.
    f.writeFailed = true;
    f.Close();
}

class RetiredPathTest : public ::testing::Test {
  protected:
    ScopedTempDir dir;
};

// From a working directory with OLDCRAP, "../level.prp" names OLDCRAP/../level.prp
// as its retired copy: the working directory's own level.prp.
TEST_F(RetiredPathTest, ParentNameDoesNotMoveAFileFromBesideOldcrap) {
    fs::create_directories("work/OLDCRAP");
    WriteFileBytes("work/level.prp", "not retired");
    fs::path root = fs::current_path();
    fs::current_path("work");
    DataFile f;
    bool opened = f.Open("../level.prp", DF_READ);
    fs::current_path(root);
    EXPECT_FALSE(opened);
    EXPECT_EQ(ReadFileBytes("work/level.prp"), "not retired");
    EXPECT_FALSE(fs::exists("level.prp"));
}

// A ".." component can lead out of OLDCRAP: lexically, or where the component
// before it is a link. Such names are never restored.
TEST_F(RetiredPathTest, DotDotNamesAreNeverRestored) {
    struct Case {
        std::string name;
        std::string retired;  // what "OLDCRAP/" + name reaches
    } cases[] = {
        {"a/../b.prp", "OLDCRAP/b.prp"},
        {"a\\..\\b.prp", "OLDCRAP/b.prp"},
        {"..", ""},
        {"../gone.prp", "gone.prp"},
    };
    fs::create_directories("OLDCRAP/a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.retired.empty()) WriteFileBytes(c.retired, "retired");
        DataFile f;
        EXPECT_FALSE(f.Open(c.name.c_str(), DF_READ));
        if (!c.retired.empty()) {
            EXPECT_EQ(ReadFileBytes(c.retired), "retired");
        }
    }
    EXPECT_FALSE(fs::exists("b.prp"));
}

// "OLDCRAP/" followed by a rooted name, or by one that starts with a drive
// where drives mean nothing, lies inside OLDCRAP: the retired copy goes back
// to the very path the name gives.
TEST_F(RetiredPathTest, RootedNamesAndDriveLikeNamesAreRestoredToThePathTheyName) {
    fs::path here = fs::current_path();
    std::string rooted =
        (here.root_directory() / here.relative_path() / "rooted.prp").generic_string();
    std::string backslashed = rooted;
    for (char& c : backslashed) {
        if (c == '/') c = '\\';
    }
    // name, the file it names
    std::vector<std::pair<std::string, std::string>> cases = {{backslashed, "rooted.prp"}};
#ifndef _WIN32
    // Wine takes a name that starts with '/' for a path from the Unix root.
    cases.push_back({rooted, "rooted.prp"});
    cases.push_back({"C:x.prp", "C:x.prp"});
#endif
    for (const auto& [name, named] : cases) {
        SCOPED_TRACE(name);
        std::string retired = "OLDCRAP/" + name;
        for (char& c : retired) {
            if (c == '\\') c = '/';
        }
        fs::create_directories(fs::path(retired).parent_path());
        WriteFileBytes(retired, "retired " + name);
        DataFile f;
        ASSERT_TRUE(f.Open(name.c_str(), DF_READ));
        EXPECT_EQ(Image(f), "retired " + name);
        EXPECT_FALSE(fs::exists(retired));
        EXPECT_EQ(ReadFileBytes(named), "retired " + name);
        f.Close();
        fs::remove(named);
    }
}

TEST_F(RetiredPathTest, NamesWithDotsThatAreNotParentsAreStillRestored) {
    for (const char* name : {"a/./b.prp", "..x/c.prp", "d..e/f.prp"}) {
        SCOPED_TRACE(name);
        std::string retired = std::string("OLDCRAP/") + name;
        fs::create_directories(fs::path(retired).parent_path());
        WriteFileBytes(retired, name);
        DataFile f;
        ASSERT_TRUE(f.Open(name, DF_READ));
        EXPECT_EQ(Image(f), name);
        EXPECT_FALSE(fs::exists(retired));
    }
}

// Bytes that do not compress, so that an envelope of them spans many pages.
std::string Incompressible(std::size_t length) {
    std::string bytes(length, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Shortens a file that is mapped, as another program may on POSIX, where the
// sharing lock is advisory; false where the system refuses (Windows).
bool CutShort(const char* name, std::uintmax_t length) {
    std::error_code error;
    fs::resize_file(name, length, error);
    return !error;
}

TEST(DataFileLimits, MappedFileCutShortFailsTheCopyNotTheProcess) {
    ScopedTempDir dir;
    WriteFileBytes("big.bin", Incompressible(1 << 18));
    DataFile f;
    ASSERT_TRUE(f.Open("big.bin", DF_MAPPED));
    std::string copy(f.size, '\0');
    EXPECT_TRUE(platform::CopyFromView(copy.data(), f.data, f.size));
    if (!CutShort("big.bin", 100)) GTEST_SKIP() << "a mapped file cannot be shortened here";
    EXPECT_FALSE(platform::CopyFromView(copy.data(), f.data, f.size));
    EXPECT_TRUE(platform::CopyFromView(copy.data(), f.data, 100));
    EXPECT_TRUE(f.Close());
}

// A mapped open of an archived envelope decodes from the archive's view:
// with the archive cut behind the directory, the open fails instead of the
// process.
TEST(DataFileLimits, MappedEnvelopeOfAnArchiveCutShortFailsTheOpen) {
    ScopedTempDir dir;
    std::string content = Incompressible(1 << 18);
    std::uint8_t* envelope = nullptr;
    std::uint32_t length = 0;
    ASSERT_TRUE(EncodeEnvelope(reinterpret_cast<const std::uint8_t*>(content.data()),
                               static_cast<std::uint32_t>(content.size()), 0, &envelope, &length));
    std::string stored(reinterpret_cast<const char*>(envelope), length);
    FreeBytes(envelope);
    std::uint32_t at = 12 + BlockLength({{length, 0, 0, "BIG"}});
    WriteFileBytes("cut.arc", HandArchive(0, 1, PlainBlock({{length, at, 0, "BIG"}}), stored));
    ArchiveNode* node = MountArchive("cut.arc");
    ASSERT_NE(node, nullptr);
    DataFile f;
    ASSERT_TRUE(f.Open("big", DF_MAPPED | DF_COMPRESSED));
    EXPECT_EQ(Image(f), content);
    f.Close();
    if (!CutShort("cut.arc", at + 100)) GTEST_SKIP() << "a mapped file cannot be shortened here";
    ASSERT_NE(node->archive->Lookup("big", nullptr), nullptr);
    EXPECT_FALSE(f.Open("big", DF_MAPPED | DF_COMPRESSED));
    EXPECT_EQ(f.openFlags, 0u);
    EXPECT_EQ(f.data, nullptr);
    UnmountArchive(node);
}

TEST(DataFileLimits, OpenTellsAFailureForLackOfMemoryFromTheOthers) {
    ScopedTempDir dir;
    WriteFileBytes("f.prp", std::string(1000, 'x'));
    DataFile f;
    datafile::SetAllocationFilter([](std::size_t size) { return size < 1000; });
    EXPECT_FALSE(f.Open("f.prp", DF_READ));
    EXPECT_TRUE(f.outOfMemory);
    EXPECT_FALSE(f.Open("missing.prp", DF_READ));
    EXPECT_FALSE(f.outOfMemory);
    datafile::SetAllocationFilter(nullptr);
    EXPECT_TRUE(f.Open("f.prp", DF_READ));
    EXPECT_FALSE(f.outOfMemory);
}

}  // namespace
}  // namespace datafile::testing
