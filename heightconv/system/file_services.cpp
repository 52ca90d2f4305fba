/*
 * Keeps the process-wide choice of the FileServices object that Files() hands out, and puts error
 * codes into words. Replacements nest: each scope restores the pointer it found, so scopes must
 * end in the reverse order of their creation.
 */
#include "heightconv/system/file_services.h"

namespace heightconv::system {
namespace {
// Null while no replacement is in place; Files() then falls back to the native services.
FileServices* g_current = nullptr;
}  // namespace

const char* DescribeError(FileError error) {
    switch (error) {
        case FileError::None:
            return "no error";
        case FileError::NotFound:
            return "not found";
        case FileError::AccessDenied:
            return "access denied";
        case FileError::SharingViolation:
            return "in use by another opener";
        case FileError::AlreadyExists:
            return "already exists";
        case FileError::InvalidFile:
            return "not a file that can be used so";
        case FileError::DiskFull:
            return "disk full";
        case FileError::OutOfMemory:
            return "out of memory";
        case FileError::TooLarge:
            return "4 GiB or larger";
        case FileError::Io:
            return "input/output error";
    }
    // Reached only by a value outside the enumeration.
    return "unknown error";
}

FileServices& Files() { return g_current ? *g_current : NativeFileServices(); }

ScopedFileServices::ScopedFileServices(FileServices& replacement) : previous_(g_current) {
    g_current = &replacement;
}

ScopedFileServices::~ScopedFileServices() { g_current = previous_; }

}  // namespace heightconv::system
