#include "platform/win32/cross_volume_move_win32.h"

#include <cstdio>
#include <cstring>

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
    HANDLE out = ::CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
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
bool TemporaryBeside(const char* to, char* out, std::size_t room) {
    const char* slash = nullptr;
    for (const char* c = to; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\' || *c == ':') slash = c;
    }
    static unsigned long counter = 0;
    int length = std::snprintf(out, room, "%.*s.leveltools-copy-%lu-%lu",
                               slash ? static_cast<int>(slash - to + 1) : 0, to,
                               static_cast<unsigned long>(::GetCurrentProcessId()), ++counter);
    return length >= 0 && static_cast<std::size_t>(length) < room;
}

}  // namespace

unsigned long MoveAcrossVolumes(const char* from, const char* to) {
    // Shared for reading only: while it is held nobody writes, renames or
    // deletes the source, and it is deleted through this very handle.
    HANDLE in = ::CreateFileA(from, GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return ::GetLastError();
    DWORD attributes = ::GetFileAttributesA(from);
    DWORD error = ERROR_SUCCESS;
    char temporary[MAX_PATH];
    // Saves copying a file that could never take the name.
    if (::GetFileAttributesA(to) != INVALID_FILE_ATTRIBUTES) {
        error = ERROR_ALREADY_EXISTS;
    } else if (!TemporaryBeside(to, temporary, sizeof temporary)) {
        error = ERROR_FILENAME_EXCED_RANGE;
    } else {
        error = WriteCopy(in, temporary);
        // Without MOVEFILE_REPLACE_EXISTING: a file that took the name
        // meanwhile stays.
        if (error == ERROR_SUCCESS && !::MoveFileExA(temporary, to, MOVEFILE_WRITE_THROUGH)) {
            error = ::GetLastError();
        }
        if (error != ERROR_SUCCESS) ::DeleteFileA(temporary);
    }
    if (error == ERROR_SUCCESS) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        if (!::SetFileInformationByHandle(in, FileDispositionInfo, &disposition,
                                          sizeof disposition)) {
            error = ::GetLastError();
            ::DeleteFileA(to);
        }
    }
    ::CloseHandle(in);
    if (error == ERROR_SUCCESS && attributes != INVALID_FILE_ATTRIBUTES) {
        ::SetFileAttributesA(to, attributes);
    }
    return error;
}

}  // namespace platform
