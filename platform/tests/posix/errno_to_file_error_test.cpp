// The POSIX error translator: every errno the file services meet, and a few
// they do not, to the FileError their callers read.
#include "platform/posix/errno_to_file_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace platform::testing {
namespace {

TEST(FileErrorFromErrno, TranslatesEachKnownErrorAndTheRestAsIo) {
    struct Case {
        int error;
        FileError expected;
    } cases[] = {
        {0, FileError::None},
        {ENOENT, FileError::NotFound},
        {ENOTDIR, FileError::NotFound},
        {ENAMETOOLONG, FileError::NotFound},
        {EACCES, FileError::AccessDenied},
        {EPERM, FileError::AccessDenied},
        {EISDIR, FileError::AccessDenied},
        {EROFS, FileError::AccessDenied},
        {EWOULDBLOCK, FileError::SharingViolation},
        {EEXIST, FileError::AlreadyExists},
        {ENOTEMPTY, FileError::AlreadyExists},
        {ENOSPC, FileError::DiskFull},
        {EDQUOT, FileError::DiskFull},
        {EFBIG, FileError::DiskFull},
        {ENOMEM, FileError::OutOfMemory},
        {ENODEV, FileError::InvalidFile},
        {EINVAL, FileError::InvalidFile},
        {EIO, FileError::Io},
        {EBADF, FileError::Io},
        {ELOOP, FileError::Io},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileErrorFromErrno(c.error), c.expected) << "errno " << c.error;
    }
}

}  // namespace
}  // namespace platform::testing
