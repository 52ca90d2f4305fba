// The Windows error translator: every GetLastError() code the file services
// meet, and a few they do not, to the FileError their callers read.
#include "platform/win32/win32_error_to_file_error.h"

#include <gtest/gtest.h>

#include "platform/win32/windows_api.h"

namespace platform::testing {
namespace {

// Several codes share one result: the eight from ERROR_FILE_NOT_FOUND to ERROR_DIRECTORY all
// become NotFound, so a caller sees a malformed name or an invalid drive as it sees an absent
// file. The last two rows, ERROR_CRC and ERROR_INVALID_HANDLE, stand for the codes without a
// closer match, which become Io. ERROR_SUCCESS has its own row because it must give None and not
// fall in with those.
TEST(FileErrorFromWin32, TranslatesEachKnownErrorAndTheRestAsIo) {
    struct Case {
        DWORD error;
        FileError expected;
    } cases[] = {
        {ERROR_SUCCESS, FileError::None},
        {ERROR_FILE_NOT_FOUND, FileError::NotFound},
        {ERROR_PATH_NOT_FOUND, FileError::NotFound},
        {ERROR_INVALID_NAME, FileError::NotFound},
        {ERROR_BAD_PATHNAME, FileError::NotFound},
        {ERROR_BAD_NETPATH, FileError::NotFound},
        {ERROR_INVALID_DRIVE, FileError::NotFound},
        {ERROR_FILENAME_EXCED_RANGE, FileError::NotFound},
        {ERROR_DIRECTORY, FileError::NotFound},
        {ERROR_ACCESS_DENIED, FileError::AccessDenied},
        {ERROR_WRITE_PROTECT, FileError::AccessDenied},
        {ERROR_SHARING_VIOLATION, FileError::SharingViolation},
        {ERROR_LOCK_VIOLATION, FileError::SharingViolation},
        {ERROR_ALREADY_EXISTS, FileError::AlreadyExists},
        {ERROR_FILE_EXISTS, FileError::AlreadyExists},
        {ERROR_DIR_NOT_EMPTY, FileError::AlreadyExists},
        {ERROR_DISK_FULL, FileError::DiskFull},
        {ERROR_HANDLE_DISK_FULL, FileError::DiskFull},
        {ERROR_NOT_ENOUGH_MEMORY, FileError::OutOfMemory},
        {ERROR_OUTOFMEMORY, FileError::OutOfMemory},
        {ERROR_COMMITMENT_LIMIT, FileError::OutOfMemory},
        {ERROR_FILE_INVALID, FileError::InvalidFile},
        {ERROR_INVALID_PARAMETER, FileError::InvalidFile},
        {ERROR_MAPPED_ALIGNMENT, FileError::InvalidFile},
        {ERROR_CRC, FileError::Io},
        {ERROR_INVALID_HANDLE, FileError::Io},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row, and the
    // number in the message tells which code it was.
    for (const Case& c : cases) {
        EXPECT_EQ(FileErrorFromWin32(c.error), c.expected) << "error " << c.error;
    }
}

}  // namespace
}  // namespace platform::testing
