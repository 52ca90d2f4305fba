// The POSIX file services keep the Windows semantics the converters rely on.
#include "heightconv/system/file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace heightconv::system::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// Keeps one handle for a test and closes it at scope end, but only when the last open succeeded,
// so a refused open leaves nothing to clean up. A test that closes the handle by hand must clear
// ok, or the destructor would close it a second time. Each test declares its ScopedTempDir first,
// so the handles are closed before the directory object is destroyed.
struct OpenedFile {
    Handle handle = -1;
    bool ok = false;
    ~OpenedFile() {
        if (ok) Files().Close(handle);
    }
};

// Overwrites both members of f, so f must not hold an open handle: the old one would be lost
// unclosed. After a failed try f can be used again, as several tests do. The default disposition
// does not create a missing file.
bool TryOpen(OpenedFile& f, const char* path, Access access, Share share,
             Disposition disposition = Disposition::OpenExisting) {
    f.ok = Files().Open(path, access, share, disposition, &f.handle);
    return f.ok;
}

TEST(ConverterFileServicesSharing, ExclusiveOpenKeepsEveryOtherOpenerOut) {
    ScopedTempDir dir;
    WriteFileBytes("f", "abc");
    OpenedFile writer;
    ASSERT_TRUE(TryOpen(writer, "f", Access::ReadWrite, Share::Exclusive));
    // Two objects, so that if one of the opens wrongly succeeded its handle would still be closed
    // and the second try would not overwrite it.
    OpenedFile reader, second;
    EXPECT_FALSE(TryOpen(reader, "f", Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    // Both handles belong to this one process, so the conflict has to be noticed within a process
    // too. Classic fcntl record locks would not do, since they do not conflict between descriptors
    // of their own process.
    EXPECT_FALSE(TryOpen(second, "f", Access::ReadWrite, Share::Exclusive));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    // A refused open must leave the name in place.
    EXPECT_TRUE(std::filesystem::exists("f"));
}

TEST(ConverterFileServicesSharing, ReadersShareOnlyWithReaders) {
    ScopedTempDir dir;
    WriteFileBytes("f", "abc");
    OpenedFile a, b, writer;
    ASSERT_TRUE(TryOpen(a, "f", Access::Read, Share::Read));
    EXPECT_TRUE(TryOpen(b, "f", Access::Read, Share::Read));
    // Both readers are still open here, and either one is enough to refuse a writer that wants the
    // file to itself.
    EXPECT_FALSE(TryOpen(writer, "f", Access::ReadWrite, Share::Exclusive));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
}

TEST(ConverterFileServicesOpen, RefusesDirectoriesAndMissingFiles) {
    ScopedTempDir dir;
    std::filesystem::create_directory("d");
    OpenedFile f;
    // On POSIX a plain open for reading succeeds on a directory, so this refusal needs a check of
    // its own.
    EXPECT_FALSE(TryOpen(f, "d", Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    // OpenAlways would create a missing file, but the name is taken by a folder and the open still
    // has to fail.
    EXPECT_FALSE(TryOpen(f, "d", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways));
    EXPECT_FALSE(TryOpen(f, "missing", Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    // Opening for reading with OpenExisting must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists("missing"));
    // A device is no file either: reading one could block for ever.
#ifdef _WIN32
    const char* device = "NUL";
#else
    const char* device = "/dev/null";
#endif
    EXPECT_FALSE(TryOpen(f, device, Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
}

TEST(ConverterFileServicesOpen, ReadOnlyFileCannotBeWrittenEvenByRoot) {
    ScopedTempDir dir;
    WriteFileBytes("ro", "keep");
    ::chmod("ro", 0444);
    OpenedFile f;
    // The kernel lets root write whatever the permission bits say, so under root the refusal has
    // to come from looking at the mode itself. OpenAlways changes nothing here, because the file
    // exists.
    EXPECT_FALSE(TryOpen(f, "ro", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    EXPECT_EQ(ReadFileBytes("ro"), "keep");
    // The missing write bits forbid writing alone: mode 0444 still opens for reading.
    EXPECT_TRUE(TryOpen(f, "ro", Access::Read, Share::Read));
}

TEST(ConverterFileServicesIo, WholeFileReadWriteSizeAndSeek) {
    ScopedTempDir dir;
    OpenedFile f;
    ASSERT_TRUE(TryOpen(f, "new", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways));
    // The odd start values show that the calls store their results: a size or position left
    // untouched would stay 99 instead of becoming 0.
    std::uint32_t size = 99, done = 0, at = 99;
    ASSERT_TRUE(Files().Size(f.handle, &size));
    EXPECT_EQ(size, 0u);
    std::string text(100000, 'x');
    // One call has to take all 100000 bytes, and done confirms the count.
    ASSERT_TRUE(Files().Write(f.handle, text.data(), 100000, &done));
    EXPECT_EQ(done, 100000u);
    // Writing left the position at 100000. Without going back to 0 the read below would find the
    // end of the file at once.
    ASSERT_TRUE(Files().Seek(f.handle, 0, &at));
    EXPECT_EQ(at, 0u);
    std::string back(200000, '\0');
    // Asks for 200000 bytes where 100000 are left. Reaching the end is no error: the call succeeds
    // and done carries the shorter count.
    ASSERT_TRUE(Files().Read(f.handle, back.data(), 200000, &done));
    EXPECT_EQ(done, 100000u);
}

TEST(ConverterFileServicesIo, SizesAndOffsetsAreUnsigned32Bits) {
    ScopedTempDir dir;
    // Sparse: nothing of it is written to disk.
    constexpr std::uint32_t kThreeGibibytes = 0xC0000000u;
    WriteFileBytes("big", "");
    // 0xC0000000 is 3221225472, above the largest signed 32-bit value of 2147483647, so a size
    // kept in a signed type anywhere on the way would come back wrong.
    std::filesystem::resize_file("big", kThreeGibibytes);
    OpenedFile f;
    ASSERT_TRUE(TryOpen(f, "big", Access::Read, Share::Read));
    std::uint32_t size = 0, at = 0, done = 1;
    ASSERT_TRUE(Files().Size(f.handle, &size));
    EXPECT_EQ(size, kThreeGibibytes);
    // The offset of the last byte, 0xBFFFFFFF, also has its top bit set, so Seek is tested for the
    // same sign trouble as Size.
    ASSERT_TRUE(Files().Seek(f.handle, kThreeGibibytes - 1, &at));
    EXPECT_EQ(at, kThreeGibibytes - 1);
    // Starts as a letter, so the zero expected below must have come from the file's hole.
    char last = 'x';
    ASSERT_TRUE(Files().Read(f.handle, &last, 1, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(last, '\0');
    // 4 GiB is beyond the 32-bit size.
    WriteFileBytes("huge", "");
    // This is 2 to the 32nd, one more than a 32-bit size can hold. Cut to 32 bits it would be 0
    // and the file would look empty, so Size has to fail instead. Opening the file still works.
    std::filesystem::resize_file("huge", 0x100000000ull);
    OpenedFile huge;
    ASSERT_TRUE(TryOpen(huge, "huge", Access::Read, Share::Read));
    EXPECT_FALSE(Files().Size(huge.handle, &size));
    EXPECT_EQ(Files().LastError(), FileError::TooLarge);
}

// What a name is (Inspect, links not followed) and what it leads to
// (Examine, links followed), in one table.
TEST(ConverterFileServicesNames, InspectTellsTheNameAndExamineWhereItLeads) {
    ScopedTempDir dir;
    WriteFileBytes("file", "x");
    std::filesystem::create_directory("folder");
    struct Case {
        const char* name;
        PathKind inspected;
        PathKind examined;
    };
    // Missing is an answer and not a failure: both calls return true for it. The row "file/deeper"
    // treats a plain file as a folder, which POSIX reports as ENOTDIR rather than ENOENT, and it
    // counts as Missing all the same.
    std::vector<Case> cases = {
        {"file", PathKind::File, PathKind::File},
        {"folder", PathKind::Directory, PathKind::Directory},
        {"missing", PathKind::Missing, PathKind::Missing},
        {"missing/deeper", PathKind::Missing, PathKind::Missing},
        {"file/deeper", PathKind::Missing, PathKind::Missing},
#ifdef _WIN32
        {"NUL", PathKind::Other, PathKind::Other},
#else
        {"/dev/null", PathKind::Other, PathKind::Other},
#endif
    };
#ifndef _WIN32
    std::filesystem::create_symlink("file", "to-file");
    std::filesystem::create_symlink("folder", "to-folder");
    // Nothing named "nowhere" is ever created, so the link itself exists while its end does not.
    std::filesystem::create_symlink("nowhere", "dangling");
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    cases.insert(cases.end(), {{"to-file", PathKind::Link, PathKind::File},
                               {"to-folder", PathKind::Link, PathKind::Directory},
                               {"dangling", PathKind::Link, PathKind::Missing},
                               {"fifo", PathKind::Other, PathKind::Other}});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PathKind kind = PathKind::File;
        ASSERT_TRUE(Files().Inspect(c.name, &kind));
        EXPECT_EQ(kind, c.inspected);
        // Reset so that the answer of Inspect cannot pass for one of Examine.
        kind = PathKind::File;
        ASSERT_TRUE(Files().Examine(c.name, &kind));
        EXPECT_EQ(kind, c.examined);
    }
}

// A device or a FIFO is written as it is; a file or a folder is no stream,
// and a FIFO nobody reads fails at once instead of waiting for a reader.
TEST(ConverterFileServicesNames, OpenStreamWritesDevicesAndFifosAndRefusesFiles) {
    ScopedTempDir dir;
    WriteFileBytes("file", "keep");
    std::filesystem::create_directory("folder");
#ifdef _WIN32
    const char* device = "NUL";
#else
    const char* device = "/dev/null";
#endif
    Handle stream = 0;
    ASSERT_TRUE(Files().OpenStream(device, &stream));
    std::uint32_t done = 0;
    EXPECT_TRUE(Files().Write(stream, "bytes", 5, &done));
    EXPECT_EQ(done, 5u);
    EXPECT_TRUE(Files().Close(stream));

    for (const char* name : {"file", "folder"}) {
        EXPECT_FALSE(Files().OpenStream(name, &stream)) << name;
        EXPECT_EQ(Files().LastError(), FileError::AccessDenied) << name;
    }
    // The refusal must come before anything truncates or writes the file.
    EXPECT_EQ(ReadFileBytes("file"), "keep");
    EXPECT_FALSE(Files().OpenStream("missing", &stream));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    EXPECT_FALSE(std::filesystem::exists("missing"));

#ifndef _WIN32
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    // A blocking open for writing would wait here for ever, since this single thread is also the
    // one that opens the reading end later.
    EXPECT_FALSE(Files().OpenStream("fifo", &stream)) << "nobody reads it";
    // With O_NONBLOCK the reading end opens at once although no writer is there yet, which lets
    // one thread hold both ends.
    const int reader = ::open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(Files().OpenStream("fifo", &stream));
    EXPECT_TRUE(Files().Write(stream, "map", 3, &done));
    char back[4] = {};
    // The three bytes wait in the pipe's buffer, so the read returns without a second thread. The
    // buffer has room for four, so an extra byte would show.
    EXPECT_EQ(::read(reader, back, sizeof back), 3);
    EXPECT_EQ(std::string(back, 3), "map");
    EXPECT_TRUE(Files().Close(stream));
    ::close(reader);
#endif
}

// The name an open for writing reaches: a name that is no link is itself,
// whether it exists or not; links are followed to the end, a dangling one's
// included, relative to the folder each lies in.
TEST(ConverterFileServicesNames, ResolvePathFollowsLinksAlsoToANameNotYetThere) {
    ScopedTempDir dir;
    std::filesystem::create_directories("real/sub");
    WriteFileBytes("real/sub/map.raw", "x");
    std::string resolved;
    // The last two names do not exist, which is no error: the result is the same spelling.
    for (const char* name : {"real/sub/map.raw", "missing.tga", "real/missing.tga"}) {
        ASSERT_TRUE(Files().ResolvePath(name, &resolved)) << name;
        EXPECT_EQ(resolved, name);
    }
#ifndef _WIN32
    // The link's text counts from the folder the link lies in, here real, so it leads to
    // real/sub/map.raw and not to sub/map.raw.
    std::filesystem::create_symlink("sub/map.raw", "real/to-map");
    // Takes two steps: chain leads to real/to-map, and that one to real/sub/map.raw.
    std::filesystem::create_symlink("real/to-map", "chain");
    std::filesystem::create_symlink("real/sub/new.tga", "dangling");
    std::filesystem::create_symlink("loop", "loop");
    // Spelled relative to the folder of the link that led there.
    ASSERT_TRUE(Files().ResolvePath("chain", &resolved));
    // Compared in normal form, so the test does not depend on how the steps were joined.
    EXPECT_EQ(std::filesystem::path(resolved).lexically_normal(), "real/sub/map.raw");
    ASSERT_TRUE(Files().ResolvePath("dangling", &resolved));
    EXPECT_EQ(std::filesystem::path(resolved).lexically_normal(), "real/sub/new.tga");
    EXPECT_FALSE(std::filesystem::exists("real/sub/new.tga"));
    const std::string absolute = std::filesystem::absolute("real/sub/map.raw").string();
    std::filesystem::create_symlink(absolute, "to-absolute");
    ASSERT_TRUE(Files().ResolvePath("to-absolute", &resolved));
    // An absolute link target replaces the path so far instead of being joined to the link's
    // folder, and is kept as spelled.
    EXPECT_EQ(resolved, absolute);
    // A loop leads nowhere.
    EXPECT_FALSE(Files().ResolvePath("loop", &resolved));
#endif
}

// A relative name against the working directory, with no links resolved; an
// absolute one byte for byte.
TEST(ConverterFileServicesNames, AbsolutePathJoinsTheWorkingDirectoryAndKeepsAbsoluteNames) {
    ScopedTempDir dir;
    std::filesystem::create_directory("sub");
    std::string here;
    ASSERT_TRUE(NarrowName(std::filesystem::current_path(), &here));
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    std::string absolute;
    ASSERT_TRUE(Files().AbsolutePath("map.raw", &absolute));
    EXPECT_EQ(absolute, here + separator + "map.raw");
    // The step into sub and back is folded away, leaving the same result as for the plain name.
    ASSERT_TRUE(Files().AbsolutePath("sub/../map.raw", &absolute));
    EXPECT_EQ(absolute, here + separator + "map.raw");
#ifdef _WIN32
    const char* kept[] = {"C:\\maps\\..\\a.raw", "C:/maps/a.raw", "\\maps\\a.raw"};
#else
    std::filesystem::create_symlink("sub", "link");
    ASSERT_TRUE(Files().AbsolutePath("link/map.raw", &absolute));
    EXPECT_EQ(absolute, here + "/link/map.raw") << "the link stays as it is";
    // Absolute names are not tidied: the parent step, the double slash and the backslash all stay.
    const char* kept[] = {"/maps/../a.raw", "//maps/a.raw", "/maps/a\\b.raw"};
#endif
    for (const char* name : kept) {
        ASSERT_TRUE(Files().AbsolutePath(name, &absolute)) << name;
        EXPECT_EQ(absolute, name);
    }
}

// Names outside ASCII in every call that takes a name; what the standard
// library finds on disk is spelled back the same way. On POSIX a backslash
// is part of a name, as the converters have always taken it.
TEST(ConverterFileServicesNames, Utf8NamesRoundTripAndSeparatorsAreThePlatforms) {
    ScopedTempDir dir;
    std::filesystem::create_directories(NativePath("地形/Grüße"));
    OpenedFile created;
    ASSERT_TRUE(TryOpen(created, "地形/Grüße/山.raw", Access::ReadWrite, Share::Exclusive,
                        Disposition::OpenAlways));
    Files().Close(created.handle);
    // The handle was closed by hand just above, so the destructor must not close it again.
    created.ok = false;
    PathKind kind = PathKind::Missing;
    ASSERT_TRUE(Files().Examine("地形/Grüße/山.raw", &kind));
    EXPECT_EQ(kind, PathKind::File);
#ifdef _WIN32
    ASSERT_TRUE(Files().Examine("地形\\Grüße\\山.raw", &kind));
    EXPECT_EQ(kind, PathKind::File);
#else
    EXPECT_EQ(NativePath("a\\b/c"), std::filesystem::path("a\\b/c"));
    // To POSIX this is one long file name that contains backslashes, and no such entry exists.
    ASSERT_TRUE(Files().Examine("地形\\Grüße\\山.raw", &kind));
    EXPECT_EQ(kind, PathKind::Missing);
#endif

    std::vector<std::string> spelled;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath("地形/Grüße"))) {
        std::string narrow;
        ASSERT_TRUE(NarrowName(entry.path().filename(), &narrow));
        spelled.push_back(narrow);
    }
    // A directory listing has no promised order, so it is sorted before it is compared.
    std::sort(spelled.begin(), spelled.end());
    EXPECT_EQ(spelled, (std::vector<std::string>{"山.raw"}));
}

}  // namespace
}  // namespace heightconv::system::testing
