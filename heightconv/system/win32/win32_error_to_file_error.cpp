/*
 * Folds Win32 error codes into the few FileError kinds with a plain switch that keeps no state and
 * makes no system call. Several codes share a result, so the exact code is lost here, and a code
 * not listed becomes Io.
 */
#include "heightconv/system/win32/win32_error_to_file_error.h"

#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {

FileError FileErrorFromWin32(std::uint32_t error) {
    switch (error) {
        // Zero gives None, so a caller must read GetLastError() right after the failure, before
        // another call can change it.
        case ERROR_SUCCESS:
            return FileError::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return FileError::NotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
            return FileError::AccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return FileError::SharingViolation;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
        case ERROR_DIR_NOT_EMPTY:
            return FileError::AlreadyExists;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return FileError::DiskFull;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
            return FileError::OutOfMemory;
        // ERROR_FILE_INVALID is what mapping an empty file gives.
        case ERROR_FILE_INVALID:
        case ERROR_INVALID_PARAMETER:
        case ERROR_MAPPED_ALIGNMENT:
            return FileError::InvalidFile;
        default:
            return FileError::Io;
    }
}

}  // namespace heightconv::system
