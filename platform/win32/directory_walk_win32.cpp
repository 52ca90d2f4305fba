/*
 * Opens entries by name inside a directory that is already open, and tells what each one is from
 * its handle rather than its name. A walk starts with OpenWin32Directory, whose handle then serves
 * as the `directory` of OpenWin32EntryAt, ListWin32DirectoryAt or EntryPathAt. These ask the
 * system for the handle's final path and go on by path from there, so the directory has to stay
 * open meanwhile. A handle written to *out belongs to the caller.
 */
#include "platform/win32/directory_walk_win32.h"

#include <cstring>
#include <filesystem>

#include "platform/win32/directory_listing_win32.h"
#include "platform/win32/win32_error_to_file_error.h"

namespace platform {
namespace {

// FILE_LIST_DIRECTORY has the same bit as FILE_READ_DATA, so an open with this access can succeed
// on a plain file; OpenWin32Directory therefore checks the kind afterwards.
constexpr DWORD kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr DWORD kDirectoryShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kEveryShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileError LastWin32Error() { return FileErrorFromWin32(::GetLastError()); }

// `error` is evaluated before the call, so LastWin32Error() as the argument is read before
// CloseHandle can replace the code.
FileError Closed(HANDLE handle, FileError error) {
    ::CloseHandle(handle);
    return error;
}

// Joining paths with operator/ drops the parent when the right side has a root or another drive:
// "\x" or "D:x" would leave the directory, and ".." would climb out of it.
bool IsComponent(const char* name) {
    return name[0] != '\0' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           std::strpbrk(name, "/\\:") == nullptr;
}

FileError FinalPath(HANDLE handle, std::wstring* path) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD length =
        ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
    // The result counts the terminator when the buffer is too small, but not on success. A path of
    // 300 characters gives 301 against 260, the buffer becomes 301, and the second call gives 300,
    // which passes the check below.
    if (length >= final.size()) {
        final.assign(length, L'\0');
        length = ::GetFinalPathNameByHandleW(handle, final.data(), length, 0);
    }
    if (length == 0 || length >= final.size()) return LastWin32Error();
    final.resize(length);
    *path = final;
    return FileError::None;
}

FileError Describe(HANDLE handle, EntryStatus* status) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) return LastWin32Error();
    status->opened = true;
    // Volume serial and file index name the file itself, whatever path led to it; OpenWin32EntryAt
    // compares them between its two opens.
    status->identity = {info.dwVolumeSerialNumber,
                        (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status->kind = EntryKind::Directory;
    } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
        status->kind = EntryKind::Other;
    } else {
        status->kind = EntryKind::File;
        status->size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    }
    return FileError::None;
}

}  // namespace

FileError OpenWin32Directory(const char* name, HANDLE* out, EntryStatus* status) {
    const std::filesystem::path path = NativePath(name);
    if (path.empty()) return FileError::NotFound;
    HANDLE handle = ::CreateFileW(path.c_str(), kDirectoryAccess, kDirectoryShare, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
    *status = EntryStatus{};
    FileError error = Describe(handle, status);
    if (error == FileError::None && status->kind != EntryKind::Directory) {
        error = FileError::NotFound;
    }
    if (error != FileError::None) return Closed(handle, error);
    *out = handle;
    return FileError::None;
}

FileError OpenWin32EntryAt(HANDLE directory, const char* name, bool followLink, HANDLE* out,
                           EntryStatus* status) {
    *status = EntryStatus{};
    if (!IsComponent(name)) return FileError::NotFound;
    std::wstring parent;
    FileError error = FinalPath(directory, &parent);
    if (error != FileError::None) return error;
    const std::filesystem::path path = std::filesystem::path(parent) / NativePath(name);
    // The entry itself first, a link not followed, to learn what it is.
    HANDLE probe =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kEveryShare, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The probe asks for attributes alone and shares everything, so another program's sharing mode
    // does not refuse it.
    if (probe == INVALID_HANDLE_VALUE) return LastWin32Error();
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(probe, &info)) return Closed(probe, LastWin32Error());
    EntryStatus seen;
    Describe(probe, &seen);
    ::CloseHandle(probe);
    bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link && !followLink) {
        // Success without a handle: *out is not written, and Win32FileServices::OpenAt takes a
        // handle only when status->opened is set.
        status->link = true;
        return FileError::None;
    }
    bool isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // For an entry that was no link the reparse flag stays on, so a link put in its place
    // meanwhile is opened itself, not followed, and the identity check sees a different file. For
    // a link to be followed the flag is off, and the target is opened.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (link ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE handle = ::CreateFileW(path.c_str(), isDirectory ? kDirectoryAccess : GENERIC_READ,
                                  isDirectory ? kDirectoryShare : FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastWin32Error();
    error = Describe(handle, status);
    // A name that another file took between the two opens is not the entry seen.
    if (error == FileError::None && !link && !(status->identity == seen.identity)) {
        error = FileError::SharingViolation;
    }
    if (error != FileError::None) return Closed(handle, error);
    status->link = link;
    *out = handle;
    return FileError::None;
}

FileError ListWin32DirectoryAt(HANDLE directory, std::vector<DirectoryEntry>* entries) {
    std::string narrow;
    FileError error = ResolveWin32Handle(directory, &narrow);
    if (error != FileError::None) return error;
    return ListWin32Directory(narrow.c_str(), entries);
}

FileError EntryPathAt(HANDLE directory, const char* name, std::string* path) {
    if (!IsComponent(name)) return FileError::NotFound;
    std::wstring final;
    FileError error = FinalPath(directory, &final);
    if (error != FileError::None) return error;
    // "\\?\C:\dir" and "\\?\UNC\server\share" back to the forms the ANSI
    // calls and the rename by handle take.
    if (final.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        // The longer prefix is tested first, since the shorter one matches it too and would leave
        // "UNC\server\share". Dropping 8 characters and adding two backslashes gives
        // "\\server\share"; dropping 4 below gives "C:\dir".
        final = L"\\\\" + final.substr(8);
    } else if (final.rfind(L"\\\\?\\", 0) == 0) {
        final = final.substr(4);
    }
    std::string narrow;
    if (!NarrowName(std::filesystem::path(final), &narrow)) return FileError::NotFound;
    if (!narrow.empty() && narrow.back() != '\\') narrow += '\\';
    *path = narrow + name;
    return FileError::None;
}

// The "\\?\" prefix stays on here, unlike in EntryPathAt. A path with no exact form in the ANSI
// code page gives NotFound.
FileError ResolveWin32Handle(HANDLE handle, std::string* resolved) {
    std::wstring final;
    FileError error = FinalPath(handle, &final);
    if (error != FileError::None) return error;
    if (!NarrowName(std::filesystem::path(final), resolved)) return FileError::NotFound;
    return FileError::None;
}

FileError OpenWin32StandardStream(DWORD which, HANDLE* out, EntryStatus* status) {
    HANDLE stream = ::GetStdHandle(which);
    if (stream == nullptr || stream == INVALID_HANDLE_VALUE) return FileError::InvalidFile;
    HANDLE own = nullptr;
    // The caller gets a handle of its own to close, while the process keeps its standard one. For
    // a file both share one position, so reading through either moves the other.
    if (!::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return LastWin32Error();
    }
    *status = EntryStatus{};
    if (::GetFileType(own) != FILE_TYPE_DISK) {
        // A pipe, a console or a device: no file to describe.
        status->opened = true;
        status->kind = EntryKind::Other;
    } else if (Describe(own, status) != FileError::None) {
        // A handle open for writing alone may not read attributes: a second
        // handle on the same file that may tells what it is.
        HANDLE attributes = ::ReOpenFile(own, FILE_READ_ATTRIBUTES, kEveryShare, 0);
        *status = EntryStatus{};
        // Failing to describe the file does not fail the call: the stream is reported as opened,
        // with kind Other.
        if (attributes == INVALID_HANDLE_VALUE || Describe(attributes, status) != FileError::None) {
            // A file, but which one cannot be told.
            *status = EntryStatus{};
            status->opened = true;
            status->kind = EntryKind::Other;
        }
        if (attributes != INVALID_HANDLE_VALUE) ::CloseHandle(attributes);
    }
    *out = own;
    return FileError::None;
}

}  // namespace platform
