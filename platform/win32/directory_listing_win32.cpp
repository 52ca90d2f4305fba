// FindFirstFileW and FindNextFileW for the names and their attributes; for a
// link (a reparse point) the attributes of what it leads to, as POSIX stat
// follows a link.
#include "platform/win32/directory_listing_win32.h"

#include <winternl.h>

#include <cwchar>
#include <filesystem>
#include <vector>

#include "platform/win32/long_path_win32.h"
#include "platform/win32/win32_error_to_file_error.h"
#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The attributes and size of what the link at `path` leads to; false, with
// the reason in GetLastError(), when it leads nowhere.
bool FollowLink(const std::filesystem::path& path, DWORD* attributes, std::uint64_t* size) {
    HANDLE target = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = ::GetFileInformationByHandle(target, &info) != 0;
    DWORD error = ::GetLastError();
    ::CloseHandle(target);
    ::SetLastError(error);
    if (!known) return false;
    *attributes = info.dwFileAttributes;
    *size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return true;
}

DirectoryEntry DescribeEntry(const std::filesystem::path& directory,
                             const WIN32_FIND_DATAW& found) {
    DirectoryEntry entry;
    entry.spelled = NarrowName(std::filesystem::path(found.cFileName), &entry.name);
    if (!entry.spelled) entry.name.clear();
    DWORD attributes = found.dwFileAttributes;
    entry.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                 IsReparseTagNameSurrogate(found.dwReserved0);
    std::uint64_t size = (std::uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !FollowLink(directory / found.cFileName, &attributes, &size)) {
        entry.error = FileErrorFromWin32(::GetLastError());
        return entry;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        entry.kind = EntryKind::Directory;
    } else if (attributes & FILE_ATTRIBUTE_DEVICE) {
        entry.kind = EntryKind::Other;
    } else {
        entry.kind = EntryKind::File;
        entry.size = size;
    }
    return entry;
}

bool IsDotOrDotDot(const wchar_t* name) {
    return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0;
}

// Wine's GetFinalPathNameByHandleW holds the name in a buffer of MAX_PATH
// characters and fails on a longer one with ERROR_MORE_DATA, whatever room it
// is given. The object's own name, asked for with room enough, is then the
// path: Wine names files \??\C:\..., which is \\?\C:\... to the file calls.
// Windows names them after their device, which only the call above maps.
FileError ObjectNamePath(HANDLE handle, std::wstring* path) {
    using QueryObject = LONG(WINAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, void*, ULONG, ULONG*);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto query = ntdll ? reinterpret_cast<QueryObject>(reinterpret_cast<void*>(
                                   ::GetProcAddress(ntdll, "NtQueryObject")))
                             : nullptr;
    if (query == nullptr) return FileError::Io;
    std::vector<unsigned char> buffer(sizeof(OBJECT_NAME_INFORMATION) + 65536);
    ULONG length = 0;
    if (query(handle, ObjectNameInformation, buffer.data(), static_cast<ULONG>(buffer.size()),
              &length) < 0) {
        return FileError::Io;
    }
    const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
    const std::wstring name(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
    if (name.compare(0, 4, L"\\??\\") != 0) return FileError::Io;
    *path = L"\\\\?\\" + name.substr(4);
    return FileError::None;
}

}  // namespace

FileError FinalWin32Path(HANDLE handle, std::wstring* path) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.assign(length, L'\0');
        length = ::GetFinalPathNameByHandleW(handle, final.data(), length, 0);
    }
    if (length == 0 && ::GetLastError() == ERROR_MORE_DATA) return ObjectNamePath(handle, path);
    if (length == 0 || length >= final.size()) return FileErrorFromWin32(::GetLastError());
    final.resize(length);
    *path = final;
    return FileError::None;
}

FileError ListWin32Directory(const char* name, std::vector<DirectoryEntry>* entries) {
    const std::filesystem::path directory(LongPathW(name));
    if (directory.empty()) return FileError::NotFound;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((directory / L"*").c_str(), &found);
    entries->clear();
    if (search == INVALID_HANDLE_VALUE) {
        // The directory is there and matches nothing: a drive's empty root.
        DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? FileError::None : FileErrorFromWin32(error);
    }
    do {
        if (!IsDotOrDotDot(found.cFileName)) entries->push_back(DescribeEntry(directory, found));
    } while (::FindNextFileW(search, &found));
    DWORD error = ::GetLastError();
    ::FindClose(search);
    return error == ERROR_NO_MORE_FILES ? FileError::None : FileErrorFromWin32(error);
}

FileError ResolveWin32Path(const char* name, std::string* resolved) {
    const std::filesystem::path path(LongPathW(name));
    if (path.empty()) return FileError::NotFound;
    HANDLE target = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE) return FileErrorFromWin32(::GetLastError());
    std::wstring final;
    const FileError error = FinalWin32Path(target, &final);
    ::CloseHandle(target);
    if (error != FileError::None) return error;
    if (!NarrowName(std::filesystem::path(final), resolved)) return FileError::NotFound;
    return FileError::None;
}

}  // namespace platform
