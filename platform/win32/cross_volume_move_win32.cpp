#include "platform/win32/cross_volume_move_win32.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/win32/long_path_win32.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// On the stack: the file calls must not allocate.
constexpr DWORD kCopyBlock = 16384;

DWORD CopyBytes(HANDLE in, HANDLE out) {
    char block[kCopyBlock];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(in, block, sizeof block, &got, nullptr)) return ::GetLastError();
        if (got == 0) return ERROR_SUCCESS;
        DWORD put = 0;
        if (!::WriteFile(out, block, got, &put, nullptr)) return ::GetLastError();
        if (put != got) return ERROR_DISK_FULL;
    }
}

// The copy, complete on disk with the source's times, or an error.
DWORD WriteCopy(HANDLE in, const char* temporary) {
    HANDLE out = ::CreateFileW(LongPathW(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return ::GetLastError();
    DWORD error = CopyBytes(in, out);
    FILETIME created, accessed, written;
    if (error == ERROR_SUCCESS && (!::GetFileTime(in, &created, &accessed, &written) ||
                                   !::SetFileTime(out, &created, &accessed, &written))) {
        error = ::GetLastError();
    }
    // The source goes next; the copy must not be lost with a crash.
    if (error == ERROR_SUCCESS && !::FlushFileBuffers(out)) error = ::GetLastError();
    ::CloseHandle(out);
    return error;
}

// A name beside `to` for the copy: the directory part and a name of ours.
// As long as `to` needs; only memory that cannot be had fails it.
bool TemporaryBeside(const char* to, std::string* out) {
    const char* slash = nullptr;
    for (const char* c = to; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') slash = c;
    }
    static unsigned long counter = 0;
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".leveltools-copy-%lu-%lu",
                  static_cast<unsigned long>(::GetCurrentProcessId()), ++counter);
    try {
        out->assign(to, slash ? static_cast<std::size_t>(slash - to + 1) : 0);
        out->append(suffix);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace

unsigned long MoveAcrossVolumes(const char* from, const char* to) {
    // Shared for reading only: while it is held nobody writes, renames or
    // deletes the source, and it is deleted through this very handle.
    HANDLE in = ::CreateFileW(LongPathW(from).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return ::GetLastError();
    DWORD attributes = ::GetFileAttributesW(LongPathW(from).c_str());
    DWORD error = ERROR_SUCCESS;
    std::string temporary;
    // Saves copying a file that could never take the name.
    if (::GetFileAttributesW(LongPathW(to).c_str()) != INVALID_FILE_ATTRIBUTES) {
        error = ERROR_ALREADY_EXISTS;
    } else if (!TemporaryBeside(to, &temporary)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    } else {
        error = WriteCopy(in, temporary.c_str());
        // Without MOVEFILE_REPLACE_EXISTING: a file that took the name
        // meanwhile stays.
        if (error == ERROR_SUCCESS &&
            !::MoveFileExW(LongPathW(temporary.c_str()).c_str(), LongPathW(to).c_str(),
                           MOVEFILE_WRITE_THROUGH)) {
            error = ::GetLastError();
        }
        if (error != ERROR_SUCCESS) ::DeleteFileW(LongPathW(temporary.c_str()).c_str());
    }
    if (error == ERROR_SUCCESS) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (!::SetFileInformationByHandle(in, FileDispositionInfo, &disposition,
                                          sizeof disposition)) {
            error = ::GetLastError();
            ::DeleteFileW(LongPathW(to).c_str());
        }
    }
    ::CloseHandle(in);
    if (error == ERROR_SUCCESS && attributes != INVALID_FILE_ATTRIBUTES) {
        ::SetFileAttributesW(LongPathW(to).c_str(), attributes);
    }
    return error;
}

}  // namespace platform
