#include "heightconv/system/win32/temporary_file_win32.h"

#include <aclapi.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "heightconv/system/win32/long_path_win32.h"
#include "heightconv/system/win32/win32_error_to_file_error.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {
namespace {

constexpr int kNameAttempts = 16;

HANDLE ToHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }

FileError LastWin32Error() { return FileErrorFromWin32(::GetLastError()); }

bool MarkForDeletion(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// The folder part of `target`, with its separator; empty for a bare name.
std::string FolderOf(const char* target) {
    const char* end = nullptr;
    for (const char* at = target; *at; ++at) {
        if (*at == '/' || *at == '\\' || (*at == ':' && at == target + 1)) end = at + 1;
    }
    return end ? std::string(target, end) : std::string();
}

std::string FreshName(const std::string& folder) {
    static unsigned counter = 0;
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    unsigned long long value =
        static_cast<unsigned long long>(now.QuadPart) * 0x9E3779B97F4A7C15ULL ^
        (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^
        ++counter * 0xBF58476D1CE4E5B9ULL;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%012llx", value & 0xFFFFFFFFFFFFULL);
    return folder + ".~lt" + digits;
}

// Renames the open `file` to `target` through its own handle, so that no
// other opener can get at it on the way.
bool RenameByHandle(HANDLE file, const char* target, bool replace) {
    // The NT form of the full path, which takes names of any length.
    const std::wstring full = NtPathW(target);
    if (full.empty()) {
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::size_t nameBytes = full.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info->FileName, full.data(), nameBytes);
    return ::SetFileInformationByHandle(file, FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

// Gives the temporary what makes the held file the user's: its attributes
// (hidden, system, archive, ...) and its access control list, as far as the
// system lets the run set them.
void CopyFileAttributes(HANDLE from, HANDLE to) {
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileInformationByHandle(from, &info)) {
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
        if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        ::SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic);
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                          nullptr, &descriptor) == ERROR_SUCCESS) {
        ::SetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl,
                          nullptr);
        ::LocalFree(descriptor);
    }
}

// Copies the whole content of `from` over `to` from its start and ends `to`
// there.
FileError CopyContent(HANDLE from, HANDLE to) {
    if (::SetFilePointer(from, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        ::SetFilePointer(to, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        return LastWin32Error();
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return LastWin32Error();
        }
        if (got == 0) break;
        for (DWORD put = 0; put < got;) {
            DWORD done = 0;
            if (!::WriteFile(to, buffer.data() + put, got - put, &done, nullptr)) {
                return LastWin32Error();
            }
            if (done == 0) return FileError::DiskFull;
            put += done;
        }
    }
    return ::SetEndOfFile(to) ? FileError::None : LastWin32Error();
}

// A temporary in the user's temporary folder, for a held file whose own
// folder takes no new file: its content is written into the held file at
// Keep.
FileError CreateTemporaryElsewhere(TemporaryFile* temporary) {
    char folder[MAX_PATH + 1];
    DWORD length = ::GetTempPathA(sizeof folder, folder);
    if (length == 0 || length > MAX_PATH) return LastWin32Error();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = FreshName(folder);
        HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return FileErrorFromWin32(error);
        }
        MarkForDeletion(file, true);
        temporary->file = reinterpret_cast<Handle>(file);
        temporary->name = name;
        temporary->inPlace = true;
        return FileError::None;
    }
    return FileError::AlreadyExists;
}

FileError CheckTarget(const char* target, ReplaceTarget kind) {
    DWORD attributes = ::GetFileAttributesW(LongPathW(target).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        if (missing)
            return kind == ReplaceTarget::Missing ? FileError::None : FileError::SharingViolation;
        return FileErrorFromWin32(error);
    }
    if (kind == ReplaceTarget::Missing) return FileError::AlreadyExists;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileError::AccessDenied;
    if ((attributes & FILE_ATTRIBUTE_READONLY) && kind == ReplaceTarget::HeldFile) {
        return FileError::AccessDenied;
    }
    return FileError::None;
}

}  // namespace

FileError CreateWin32Temporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary) {
    temporary->inPlace = false;
    std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = FreshName(folder);
        HANDLE file = ::CreateFileW(LongPathW(name.c_str()).c_str(),
                                    GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            // A folder that takes no new file may still let its held file
            // be written: that file then gets the content in place.
            if (error == ERROR_ACCESS_DENIED && IsHeld(kind)) {
                return CreateTemporaryElsewhere(temporary);
            }
            return FileErrorFromWin32(error);
        }
        // Where the mark cannot be set the name stays until Discard.
        MarkForDeletion(file, true);
        temporary->file = reinterpret_cast<Handle>(file);
        temporary->name = name;
        return FileError::None;
    }
    return FileError::AlreadyExists;
}

FileError DiscardWin32Temporary(TemporaryFile* temporary) {
    HANDLE file = ToHandle(temporary->file);
    bool marked = MarkForDeletion(file, true);
    bool closed = ::CloseHandle(file) != 0;
    FileError error = closed ? FileError::None : LastWin32Error();
    if (!marked && !temporary->name.empty())
        ::DeleteFileW(LongPathW(temporary->name.c_str()).c_str());
    temporary->name.clear();
    temporary->inPlace = false;
    return error;
}

FileError ReplaceWithWin32Temporary(TemporaryFile* temporary, const char* target,
                                    ReplaceTarget kind, Handle hold) {
    // Windows cannot replace a file that is open, so the hold ends first; an
    // opener that gets in between makes the rename fail, and the old file
    // stays.
    HANDLE file = ToHandle(temporary->file);
    if (temporary->inPlace) {
        // The folder takes no new file: the held file gets the content, on
        // the disk before the run reports success.
        FileError error = CopyContent(file, ToHandle(hold));
        if (error == FileError::None && !::FlushFileBuffers(ToHandle(hold))) {
            error = LastWin32Error();
        }
        ::CloseHandle(ToHandle(hold));
        DiscardWin32Temporary(temporary);
        return error;
    }
    bool replace = kind != ReplaceTarget::Missing;
    if (kind == ReplaceTarget::HeldFile) CopyFileAttributes(ToHandle(hold), file);
    // The content and the attributes reach the disk before the name does: a
    // power cut after the rename must not find an empty file there.
    FileError error = ::FlushFileBuffers(file) ? FileError::None : LastWin32Error();
    if (IsHeld(kind)) ::CloseHandle(ToHandle(hold));
    if (error == FileError::None) error = CheckTarget(target, kind);
    if (error == FileError::None && !MarkForDeletion(file, false)) error = LastWin32Error();
    if (error == FileError::None) {
        if (RenameByHandle(file, target, replace)) {
            ::CloseHandle(file);
            temporary->name.clear();
            return FileError::None;
        }
        error = LastWin32Error();
    }
    DiscardWin32Temporary(temporary);
    return error;
}

}  // namespace heightconv::system
