/*
 * Forces a file's data, or the names in a folder, out to the disk. FlushWin32Handle starts from an
 * open handle and FlushWin32FolderOf from a path; to flush a folder, each obtains a handle with
 * write access and hands it to FlushFolder, which closes it whatever the outcome. The refusals in
 * NoFolderFlush count as success for folders only.
 */
#include "platform/win32/durable_flush_win32.h"

#include <string>

#include "platform/win32/long_path_win32.h"
#include "platform/win32/win32_error_to_file_error.h"

namespace platform {
namespace {

constexpr DWORD kEveryShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's answers where a folder cannot be flushed at all.
bool NoFolderFlush(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED;
}

FileError FlushFolder(HANDLE writable) {
    bool flushed = ::FlushFileBuffers(writable) != 0;
    DWORD error = flushed ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(writable);
    if (flushed || NoFolderFlush(error)) return FileError::None;
    return FileErrorFromWin32(error);
}

}  // namespace

FileError FlushWin32Handle(HANDLE file) {
    if (::FlushFileBuffers(file)) return FileError::None;
    // Kept before the next call can replace it: a file's failed flush is reported with this code,
    // and only a directory goes on to the second handle.
    DWORD error = ::GetLastError();
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(file, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileErrorFromWin32(error);
    }
    HANDLE writable =
        ::ReOpenFile(file, GENERIC_READ | GENERIC_WRITE, kEveryShare, FILE_FLAG_BACKUP_SEMANTICS);
    if (writable == INVALID_HANDLE_VALUE) {
        error = ::GetLastError();
        return NoFolderFlush(error) ? FileError::None : FileErrorFromWin32(error);
    }
    return FlushFolder(writable);
}

FileError FlushWin32FolderOf(const char* path) {
    const char* end = nullptr;
    for (const char* at = path; *at; ++at) {
        // The separator is kept: "C:\a.txt" gives "C:\", the root, where "C:" would mean the
        // drive's current folder, as it does for "C:a.txt". A colon counts only as the second
        // character.
        if (*at == '/' || *at == '\\' || (*at == ':' && at == path + 1)) end = at + 1;
    }
    std::string folder = end ? std::string(path, end) : std::string(".\\");
    // Wide and whole: a folder's path may pass MAX_PATH.
    HANDLE writable =
        ::CreateFileW(LongPathW(folder.c_str()).c_str(), GENERIC_READ | GENERIC_WRITE, kEveryShare,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (writable == INVALID_HANDLE_VALUE) {
        DWORD error = ::GetLastError();
        return NoFolderFlush(error) ? FileError::None : FileErrorFromWin32(error);
    }
    return FlushFolder(writable);
}

}  // namespace platform
