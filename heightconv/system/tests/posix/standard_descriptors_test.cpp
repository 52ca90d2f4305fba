// A program started with standard input, output or error closed gets no file
// as one of them: each closed one is filled before anything is opened, and
// it still fails reads or writes as the closed one did. This executable's own
// open can refuse /dev/null, as a chroot without it would, for the pipe that
// then fills the slot.
#include "heightconv/system/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "heightconv/system/file_services.h"
#include "heightconv/system/replacement_file.h"
#include "platform/testing/child_process.h"
#include "platform/testing/scoped_temp_dir.h"
#include "platform/testing/whole_file.h"

namespace {

bool g_refuseDevNull = false;

int OpenUnlessRefused(const char* path, int flags, mode_t mode) {
    if (g_refuseDevNull && std::strcmp(path, "/dev/null") == 0) {
        errno = ENOENT;
        return -1;
    }
    return ::openat(AT_FDCWD, path, flags, mode);
}

mode_t ModeOf(int flags, std::va_list arguments) {
    bool takesMode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
    return takesMode ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Both spellings a call of open may have, with and without _FORTIFY_SOURCE.
extern "C" int open(const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenUnlessRefused(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    return OpenUnlessRefused(path, flags, mode);
}

extern "C" int __open_2(const char* path, int flags) { return OpenUnlessRefused(path, flags, 0); }
extern "C" int __open64_2(const char* path, int flags) { return OpenUnlessRefused(path, flags, 0); }

namespace heightconv::system::testing {
namespace {

using platform::testing::ChildOutcome;
using platform::testing::RunInChild;
using platform::testing::ScopedTempDir;
using platform::testing::WriteFileBytes;

// What went wrong in the child, one bit each; 0 when all held.
enum Wrong {
    kFailed = 1,          // OpenStandardDescriptors said false
    kStillClosed = 2,     // a standard descriptor is closed afterwards
    kReadable = 4,        // standard input, closed before, reads
    kWritable = 8,        // standard output or error, closed before, writes
    kFileTookSlot = 16,   // a file opened afterwards is 0, 1 or 2
    kOthersChanged = 32,  // a descriptor that was open is not what it was
};

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Closes the descriptors in `closed` (bit n for descriptor n), fills them and
// checks what came of it; in a child, since it changes the process.
int CloseFillAndCheck(unsigned closed) {
    struct stat before[3] = {};
    for (int fd = 0; fd <= 2; ++fd) ::fstat(fd, &before[fd]);
    for (int fd = 0; fd <= 2; ++fd) {
        if (closed & (1u << fd)) ::close(fd);
    }
    int wrong = system::OpenStandardDescriptors() ? 0 : kFailed;
    for (int fd = 0; fd <= 2; ++fd) {
        if (!IsOpen(fd)) {
            wrong |= kStillClosed;
            continue;
        }
        struct stat now;
        if (!(closed & (1u << fd))) {
            if (::fstat(fd, &now) != 0 || now.st_ino != before[fd].st_ino ||
                now.st_dev != before[fd].st_dev)
                wrong |= kOthersChanged;
            continue;
        }
        char byte = 'x';
        errno = 0;
        if (fd == 0 && !(::read(fd, &byte, 1) == -1 && errno == EBADF)) wrong |= kReadable;
        if (fd != 0 && !(::write(fd, &byte, 1) == -1 && errno == EBADF)) wrong |= kWritable;
    }
    // What a run opens next: a source, the hold of its target, a temporary.
    WriteFileBytes("source", "abc");
    Handle source = 0;
    ReplacementFile replacement;
    if (!Files().Open("source", Access::Read, Share::Read, Disposition::OpenExisting, &source) ||
        !replacement.Begin("target")) {
        return wrong | kFileTookSlot;
    }
    if (source <= 2 || replacement.File() <= 2) wrong |= kFileTookSlot;
    Files().Close(source);
    replacement.Discard();
    return wrong;
}

void ExpectEveryCombinationFilled() {
    for (unsigned closed = 1; closed < 8; ++closed) {
        SCOPED_TRACE("closed: " + std::string(closed & 1 ? " 0" : "") + (closed & 2 ? " 1" : "") +
                     (closed & 4 ? " 2" : ""));
        ScopedTempDir dir;
        ChildOutcome outcome = RunInChild([closed] { return CloseFillAndCheck(closed); });
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(outcome.value, 0);
    }
}

TEST(ConverterStandardDescriptors, EachClosedOneGetsDevNullThatFailsAsTheClosedOneDid) {
    g_refuseDevNull = false;
    ExpectEveryCombinationFilled();
}

TEST(ConverterStandardDescriptors, WithoutDevNullAPipeEndFillsTheSlot) {
    g_refuseDevNull = true;
    ExpectEveryCombinationFilled();
    g_refuseDevNull = false;
}

TEST(ConverterStandardDescriptors, OpenOnesAreLeftAsTheyAre) {
    ScopedTempDir dir;
    ChildOutcome outcome = RunInChild([] { return CloseFillAndCheck(0); });
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.value, 0);
}

}  // namespace
}  // namespace heightconv::system::testing
