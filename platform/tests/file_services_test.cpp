// The POSIX file services keep the Windows semantics the layer relies on.
#include "platform/file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace platform::testing {
namespace {

// Closes its handle at the end of the scope, going by `ok` and not by the handle's value. Declared
// after the ScopedTempDir in each test, it is destroyed first, so no file is still open when the
// directory goes.
struct OpenedFile {
    Handle handle = -1;
    bool ok = false;
    ~OpenedFile() {
        if (ok) Files().Close(handle);
    }
};

// `f` must not hold an open file: its handle is overwritten and the earlier one would never be
// closed. Using it again after a failed open is fine, as `ok` is then false.
bool TryOpen(OpenedFile& f, const char* path, Access access, Share share,
             Disposition disposition = Disposition::OpenExisting) {
    f.ok = Files().Open(path, access, share, disposition, &f.handle);
    return f.ok;
}

// Removing and renaming count as openers too: both are refused while the exclusive handle is open,
// and neither name changes.
TEST(FileServicesSharing, ExclusiveOpenKeepsEveryOtherOpenerOut) {
    ScopedTempDir dir;
    WriteFileBytes("f", "abc");
    OpenedFile writer;
    ASSERT_TRUE(TryOpen(writer, "f", Access::ReadWrite, Share::Exclusive));
    OpenedFile reader, second;
    EXPECT_FALSE(TryOpen(reader, "f", Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    EXPECT_FALSE(TryOpen(second, "f", Access::ReadWrite, Share::Exclusive));
    EXPECT_FALSE(Files().Remove("f"));
    EXPECT_FALSE(Files().Move("f", "g"));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
    EXPECT_TRUE(std::filesystem::exists("f"));
    EXPECT_FALSE(std::filesystem::exists("g"));
}

// Two readers get along, but a writer that wants the file for itself does not, nor does a Remove
// or Move, even though nobody is writing.
TEST(FileServicesSharing, ReadersShareOnlyWithReaders) {
    ScopedTempDir dir;
    WriteFileBytes("f", "abc");
    OpenedFile a, b, writer;
    ASSERT_TRUE(TryOpen(a, "f", Access::Read, Share::Read));
    EXPECT_TRUE(TryOpen(b, "f", Access::Read, Share::Read));
    EXPECT_FALSE(TryOpen(writer, "f", Access::ReadWrite, Share::Exclusive));
    EXPECT_FALSE(Files().Remove("f"));
    EXPECT_FALSE(Files().Move("f", "g"));
    EXPECT_EQ(Files().LastError(), FileError::SharingViolation);
}

TEST(FileServicesOpen, RefusesDirectoriesAndMissingFiles) {
    ScopedTempDir dir;
    std::filesystem::create_directory("d");
    OpenedFile f;
    EXPECT_FALSE(TryOpen(f, "d", Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    // OpenAlways may create a file, but the name is taken by a directory, so it must fail as well.
    EXPECT_FALSE(TryOpen(f, "d", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways));
    EXPECT_FALSE(TryOpen(f, "missing", Access::Read, Share::Read));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    // OpenExisting must not leave an empty file behind when it finds none.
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

TEST(FileServicesOpen, ReadOnlyFileCannotBeWrittenOrDeletedEvenByRoot) {
    ScopedTempDir dir;
    WriteFileBytes("ro", "keep");
    ::chmod("ro", 0444);
    OpenedFile f;
    // The kernel lets root write to a file of mode 0444, so under root this refusal can only come
    // from the services looking at the mode themselves.
    EXPECT_FALSE(TryOpen(f, "ro", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways));
    EXPECT_EQ(Files().LastError(), FileError::AccessDenied);
    EXPECT_FALSE(Files().Remove("ro"));
    EXPECT_EQ(ReadFileBytes("ro"), "keep");
    // Reading stays allowed; `f` is free for this, since the open above failed.
    EXPECT_TRUE(TryOpen(f, "ro", Access::Read, Share::Read));
}

TEST(FileServicesIo, WholeFileReadWriteSizeSeekAndTime) {
    ScopedTempDir dir;
    OpenedFile f;
    ASSERT_TRUE(TryOpen(f, "new", Access::ReadWrite, Share::Exclusive, Disposition::OpenAlways));
    // The 99s make sure that the zeros expected below were stored by the calls and were not there
    // from the start.
    std::uint32_t size = 99, done = 0, at = 99;
    ASSERT_TRUE(Files().Size(f.handle, &size));
    EXPECT_EQ(size, 0u);
    std::string text(100000, 'x');
    ASSERT_TRUE(Files().Write(f.handle, text.data(), 100000, &done));
    EXPECT_EQ(done, 100000u);
    // The write left the position at 100000, so without this seek the read would begin at the end
    // of the file.
    ASSERT_TRUE(Files().Seek(f.handle, 0, &at));
    EXPECT_EQ(at, 0u);
    std::string back(200000, '\0');
    // Asking for 200000 bytes when 100000 are left is a success with a smaller count; the end of
    // the file is not an error.
    ASSERT_TRUE(Files().Read(f.handle, back.data(), 200000, &done));
    EXPECT_EQ(done, 100000u);
    std::uint64_t fileTime = 0;
    ASSERT_TRUE(Files().WriteTime(f.handle, &fileTime));
    // 2020-01-01 in file time; any file written today is later.
    EXPECT_GT(fileTime, 132223104000000000ULL);
}

TEST(FileServicesIo, SizesAndOffsetsAreUnsigned32Bits) {
    ScopedTempDir dir;
    // Sparse: nothing of it is written to disk.
    constexpr std::uint32_t kThreeGibibytes = 0xC0000000u;
    WriteFileBytes("big", "");
    // The size is 3221225472, above the signed 32-bit limit of 2147483647, so a signed size or
    // offset anywhere on the way would turn negative here.
    std::filesystem::resize_file("big", kThreeGibibytes);
    OpenedFile f;
    ASSERT_TRUE(TryOpen(f, "big", Access::Read, Share::Read));
    std::uint32_t size = 0, at = 0, done = 1;
    ASSERT_TRUE(Files().Size(f.handle, &size));
    EXPECT_EQ(size, kThreeGibibytes);
    // Goes to the last byte, at 3221225471, which leaves exactly one to read. It is part of the
    // hole and reads as zero, while `last` starts as 'x' to show that it was stored.
    ASSERT_TRUE(Files().Seek(f.handle, kThreeGibibytes - 1, &at));
    EXPECT_EQ(at, kThreeGibibytes - 1);
    char last = 'x';
    ASSERT_TRUE(Files().Read(f.handle, &last, 1, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(last, '\0');
}

TEST(FileServicesMapping, MapsWholeFileAndRefusesEmptyOne) {
    ScopedTempDir dir;
    WriteFileBytes("full", "mapped bytes");
    WriteFileBytes("empty", "");
    OpenedFile f, e;
    ASSERT_TRUE(TryOpen(f, "full", Access::Read, Share::Read));
    Handle mapping;
    const std::uint8_t* view = nullptr;
    ASSERT_TRUE(Files().CreateMapping(f.handle, &mapping));
    ASSERT_TRUE(Files().MapView(mapping, &view));
    // The mapping is closed before the view is read: a view has to stay valid on its own until
    // UnmapView, which takes the length, 12 for "mapped bytes".
    EXPECT_TRUE(Files().CloseMapping(mapping));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view), 12), "mapped bytes");
    EXPECT_TRUE(Files().UnmapView(view, 12));
    ASSERT_TRUE(TryOpen(e, "empty", Access::Read, Share::Read));
    // An empty file has nothing to map, and is refused here already, not at MapView.
    EXPECT_FALSE(Files().CreateMapping(e.handle, &mapping));
    EXPECT_EQ(Files().LastError(), FileError::InvalidFile);
}

TEST(FileServicesNames, MoveNeverReplacesAndRemoveRefusesDirectories) {
    ScopedTempDir dir;
    WriteFileBytes("a", "A");
    WriteFileBytes("b", "B");
    // Plain POSIX rename would replace "b" silently; the services must refuse as Windows does, and
    // leave its content alone.
    EXPECT_FALSE(Files().Move("a", "b"));
    EXPECT_EQ(Files().LastError(), FileError::AlreadyExists);
    EXPECT_EQ(ReadFileBytes("b"), "B");
    EXPECT_TRUE(Files().Move("a", "c"));
    EXPECT_FALSE(std::filesystem::exists("a"));
    EXPECT_EQ(ReadFileBytes("c"), "A");

    EXPECT_TRUE(Files().MakeDirectory("d"));
    EXPECT_FALSE(Files().MakeDirectory("d"));
    // The directory is empty, so the refusal is due to its kind and not to what it holds.
    EXPECT_FALSE(Files().Remove("d"));
    EXPECT_FALSE(Files().Remove("missing"));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
    EXPECT_TRUE(Files().Remove("c"));
    EXPECT_FALSE(std::filesystem::exists("c"));
}

// The entries of `path` by name, each as its kind and, for a file, its size.
std::map<std::string, std::string> Listing(const char* path) {
    std::vector<DirectoryEntry> entries;
    EXPECT_TRUE(Files().ListDirectory(path, &entries)) << path;
    std::map<std::string, std::string> listing;
    for (const DirectoryEntry& entry : entries) {
        EXPECT_TRUE(entry.spelled) << entry.name;
        // Indexed by the value of EntryKind, so the order must match the order of its enumerators,
        // and a new kind needs a text here.
        const char* const kKinds[] = {"file", "directory", "other", "unknown"};
        std::string text = kKinds[static_cast<int>(entry.kind)];
        if (entry.kind == EntryKind::File) text += " " + std::to_string(entry.size);
        if (entry.link) text += ", a link";
        // Collecting into a map makes the comparison independent of the order in which the entries
        // are listed.
        listing[entry.name] = text;
    }
    return listing;
}

TEST(FileServicesListing, EntriesComeWithTheirKindLinksFollowed) {
    ScopedTempDir dir;
    std::filesystem::create_directories("d/sub");
    WriteFileBytes("d/three", "abc");
    // A file one level deeper, which must not show up in the listing of "d".
    WriteFileBytes("d/sub/inner", "");
    std::map<std::string, std::string> expected = {{"three", "file 3"}, {"sub", "directory"}};
#ifndef _WIN32
    // A link's target is relative to the directory that holds the link, so this one leads to
    // "d/three" and reports its 3 bytes. The dangling link has nothing to follow and so has no
    // known kind, but it is still listed.
    std::filesystem::create_symlink("three", "d/to-file");
    std::filesystem::create_symlink("sub", "d/to-directory");
    std::filesystem::create_symlink("nowhere", "d/dangling");
    ASSERT_EQ(::mkfifo("d/fifo", 0600), 0);
    expected.insert({{"to-file", "file 3, a link"},
                     {"to-directory", "directory, a link"},
                     {"dangling", "unknown, a link"},
                     {"fifo", "other"}});
#endif
    EXPECT_EQ(Listing("d"), expected);
    // Either separator, and an empty directory.
    EXPECT_EQ(Listing("d\\sub"), (std::map<std::string, std::string>{{"inner", "file 0"}}));
    std::filesystem::create_directory("empty");
    EXPECT_TRUE(Listing("empty").empty());
}

TEST(FileServicesListing, MissingPathsAndFilesAreNotFound) {
    ScopedTempDir dir;
    WriteFileBytes("file", "x");
    // Windows has separate errors for a missing parent and for a path that is no directory;
    // callers see NotFound for all three.
    for (const char* path : {"missing", "file", "missing/deeper"}) {
        std::vector<DirectoryEntry> entries(1);
        EXPECT_FALSE(Files().ListDirectory(path, &entries)) << path;
        EXPECT_EQ(Files().LastError(), FileError::NotFound) << path;
    }
}

TEST(FileServicesListing, ResolvedPathsEndWhereTheLinksLead) {
    ScopedTempDir dir;
    std::filesystem::create_directories("real/sub");
    std::string real, sub;
    ASSERT_TRUE(Files().ResolvePath("real", &real));
    // Compares which directory it is and not the text, since the resolved path may be spelled
    // differently from the one given.
    EXPECT_TRUE(std::filesystem::equivalent(NativePath(real.c_str()), "real"));
    ASSERT_TRUE(Files().ResolvePath("real\\sub", &sub));
    // The resolved parent must be a prefix of the resolved child, so that text comparison can tell
    // whether a path lies below another.
    EXPECT_EQ(sub.substr(0, real.size()), real);
#ifndef _WIN32
    std::filesystem::create_symlink("real/sub", "via");
    std::string via;
    ASSERT_TRUE(Files().ResolvePath("via", &via));
    // A path through the link resolves to the same text as the direct one.
    EXPECT_EQ(via, sub);
#endif
    EXPECT_FALSE(Files().ResolvePath("missing", &real));
    EXPECT_EQ(Files().LastError(), FileError::NotFound);
}

// Both separators, and names outside ASCII, in every call that takes a name;
// what the standard library finds on disk is spelled back the same way.
TEST(FileServicesNames, BackslashSeparatesAndUtf8NamesRoundTrip) {
    ScopedTempDir dir;
    ASSERT_TRUE(Files().MakeDirectory("地形"));
    ASSERT_TRUE(Files().MakeDirectory("地形\\Grüße"));
    OpenedFile created;
    ASSERT_TRUE(TryOpen(created, "地形\\Grüße\\山.prp", Access::ReadWrite, Share::Exclusive,
                        Disposition::OpenAlways));
    // Closed by hand because the Move below would be refused while the file is held exclusively.
    // Clearing `ok` then keeps the destructor from closing the handle a second time.
    Files().Close(created.handle);
    created.ok = false;
    // Source and destination use different separators, and the file also changes directory.
    EXPECT_TRUE(Files().Move("地形\\Grüße\\山.prp", "地形/Höhe.prp"));
    EXPECT_TRUE(std::filesystem::is_regular_file(NativePath("地形\\Höhe.prp")));
    EXPECT_EQ(NativePath("a\\b/c"), std::filesystem::path("a/b/c"));

    std::vector<std::string> spelled;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath("地形"))) {
        std::string narrow;
        ASSERT_TRUE(NarrowName(entry.path().filename(), &narrow));
        spelled.push_back(narrow);
    }
    // A directory_iterator gives no particular order. Sorted by bytes, "Grüße" comes before
    // "Höhe.prp", as G precedes H.
    std::sort(spelled.begin(), spelled.end());
    EXPECT_EQ(spelled, (std::vector<std::string>{"Grüße", "Höhe.prp"}));
    EXPECT_TRUE(Files().Remove("地形\\Höhe.prp"));
    EXPECT_FALSE(std::filesystem::exists(NativePath("地形/Höhe.prp")));
}

}  // namespace
}  // namespace platform::testing
