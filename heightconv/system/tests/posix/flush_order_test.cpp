// The order in which the POSIX replacement reaches the disk, seen from the
// system calls: this executable's own fsync, link, linkat, rename and
// renameat2 note each call, so a test sees that the new file is flushed
// before any call gives it the target's name, and the directory after.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "heightconv/system/file_services.h"
#include "heightconv/system/posix/temporary_file_posix.h"
#include "heightconv/system/replacement_file.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

// "flush file N" (N the inode), "flush directory", "name".
std::vector<std::string> g_calls;

// RTLD_NEXT looks up the name in the libraries loaded after this executable, which finds the C
// library's function. Calling the name directly would end up in the wrapper again, without end.
template <class Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    static const auto real = Real<int (*)(int)>("fsync");
    // A temporary may have no name yet when it is flushed, so the file is noted by its inode
    // number, which stays the same when it is linked or renamed. If fstat fails nothing is noted,
    // but the flush still goes ahead.
    struct stat st;
    if (::fstat(fd, &st) == 0) {
        g_calls.push_back(S_ISDIR(st.st_mode) ? std::string("flush directory")
                                              : "flush file " + std::to_string(st.st_ino));
    }
    return real(fd);
}

extern "C" int link(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("link");
    g_calls.push_back("name");
    return real(from, to);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to,
                      int flags) noexcept {
    static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    g_calls.push_back("name");
    return real(fromDir, from, toDir, to, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = Real<int (*)(const char*, const char*)>("rename");
    g_calls.push_back("name");
    return real(from, to);
}

// All four naming calls leave the same note, so the test holds whichever of them the replacement
// uses.
extern "C" int renameat2(int fromDir, const char* from, int toDir, const char* to,
                         unsigned int flags) noexcept {
    static const auto real =
        Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    g_calls.push_back("name");
    return real(fromDir, from, toDir, to, flags);
}

namespace heightconv::system::testing {
namespace {

using platform::testing::ReadFileBytes;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// The parameter chooses the kind of temporary: true forces named ones. TearDown sets the switch
// back, because it outlives the fixture.
class ConverterFlushOrder : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { UseNamedTemporariesOnly(GetParam()); }
    void TearDown() override { UseNamedTemporariesOnly(false); }
};

TEST_P(ConverterFlushOrder, TheNewFileIsFlushedBeforeItTakesTheNameAndTheDirectoryAfter) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "over a file" : "a new name");
        ScopedTempDir dir;
        if (existed) WriteFileBytes("target", "old");
        ReplacementFile replacement;
        ASSERT_TRUE(replacement.Begin("target"));
        std::uint32_t done = 0;
        ASSERT_TRUE(Files().Write(replacement.File(), "new", 3, &done));
        // Drops what Begin and Write caused, so that the list holds the calls of Keep alone.
        g_calls.clear();
        ASSERT_TRUE(replacement.Keep());
        std::vector<std::string> calls = g_calls;
        struct stat placed;
        ASSERT_EQ(::stat("target", &placed), 0);
        // After Keep the inode at "target" is that of the new file, so this is the note its own
        // flush must have left.
        const std::string flushed = "flush file " + std::to_string(placed.st_ino);
        std::size_t firstName = 0;
        while (firstName < calls.size() && calls[firstName] != "name") ++firstName;
        // Also guards the backward search below, which would run past the front of the list if it
        // held no "name".
        ASSERT_LT(firstName, calls.size());
        // Ends one past the last "name". For the calls "flush file 7", "name", "name", "flush
        // directory" firstName is 1 and lastName is 3, so the file's flush is looked for at index
        // 0 and the directory's at index 3.
        std::size_t lastName = calls.size();
        while (calls[lastName - 1] != "name") --lastName;
        bool fileFirst = false;
        // A flush of some other file does not count, since the inode has to match.
        for (std::size_t i = 0; i < firstName; ++i) fileFirst = fileFirst || calls[i] == flushed;
        bool directoryAfter = false;
        for (std::size_t i = lastName; i < calls.size(); ++i) {
            directoryAfter = directoryAfter || calls[i] == "flush directory";
        }
        EXPECT_TRUE(fileFirst) << ::testing::PrintToString(calls);
        EXPECT_TRUE(directoryAfter) << ::testing::PrintToString(calls);
        EXPECT_EQ(ReadFileBytes("target"), "new");
    }
}

INSTANTIATE_TEST_SUITE_P(Temporaries, ConverterFlushOrder, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Named" : "Unnamed"; });

}  // namespace
}  // namespace heightconv::system::testing
