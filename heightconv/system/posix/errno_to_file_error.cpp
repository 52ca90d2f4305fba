/*
 * Folds errno values into the coarser FileError with one switch: several numbers share a result,
 * and a number without a case becomes Io.
 */
#include "heightconv/system/posix/errno_to_file_error.h"

#include <cerrno>

namespace heightconv::system {

FileError FileErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return FileError::None;
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return FileError::NotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return FileError::AccessDenied;
        // A flock with LOCK_NB gives this when another open holds a conflicting lock; the placing
        // of a temporary also returns it for a target that changed.
        case EWOULDBLOCK:
            return FileError::SharingViolation;
        case EEXIST:
        case ENOTEMPTY:
            return FileError::AlreadyExists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FileError::DiskFull;
        case ENOMEM:
            return FileError::OutOfMemory;
        case ENODEV:
        case EINVAL:
            return FileError::InvalidFile;
        default:
            return FileError::Io;
    }
}

}  // namespace heightconv::system
