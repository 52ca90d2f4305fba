// Windows implementation of the file services: the Win32 file API itself,
// called with the access, sharing and disposition each open asks for.
#include <cstdio>
#include <system_error>

#include "heightconv/system/file_services.h"
#include "heightconv/system/win32/durable_flush_win32.h"
#include "heightconv/system/win32/long_path_win32.h"
#include "heightconv/system/win32/temporary_file_win32.h"
#include "heightconv/system/win32/win32_error_to_file_error.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {
namespace {

thread_local FileError t_lastError = FileError::None;

bool Fail(FileError error) {
    t_lastError = error;
    return false;
}

bool FailLastError() { return Fail(FileErrorFromWin32(::GetLastError())); }

bool Succeed() {
    t_lastError = FileError::None;
    return true;
}

HANDLE ToHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle FromHandle(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

bool CloseAndFail(HANDLE file, FileError error) {
    ::CloseHandle(file);
    return Fail(error);
}

// Devices such as NUL, CON or a Unix device under Wine open as files do, and
// may have no attributes. Opened for no access at all, which needs no
// sharing from other openers.
bool IsDevice(const char* path) {
    HANDLE file = ::CreateFileW(LongPathW(path).c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool device = ::GetFileType(file) != FILE_TYPE_DISK;
    ::CloseHandle(file);
    return device;
}

bool Result(FileError error) { return error == FileError::None ? Succeed() : Fail(error); }

// A symbolic link or a junction; other reparse points (a cloud file's
// placeholder, say) are the files or folders they stand for.
bool IsNameSurrogate(const char* path, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(LongPathW(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
           found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
}

PathKind KindOfAttributes(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::File;
}

// A source read in shared mode admits writers that share reading, as the C
// runtime's stream opens do (a generator that keeps its file open for
// writing); a shared open for writing admits readers only. No other open of
// ours writes without holding its file exclusively.
DWORD ShareModeOf(Access access, Share share) {
    if (share == Share::Exclusive) return 0;
    return access == Access::Read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
}

class Win32FileServices final : public FileServices {
  public:
    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override {
        DWORD desired = access == Access::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        DWORD shareMode = ShareModeOf(access, share);
        DWORD creation = disposition == Disposition::OpenAlways  ? OPEN_ALWAYS
                         : disposition == Disposition::CreateNew ? CREATE_NEW
                                                                 : OPEN_EXISTING;
        HANDLE file = ::CreateFileW(LongPathW(path).c_str(), desired, shareMode, nullptr, creation,
                                    0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return FailLastError();
        // Device names such as CON or COM1 open as well; reading one could
        // block for ever, and none of them is a file.
        if (::GetFileType(file) != FILE_TYPE_DISK)
            return CloseAndFail(file, FileError::AccessDenied);
        // Windows refuses to write a read-only file; Wine run by root lets the
        // open through, so the attribute is checked here as well.
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(file, &info)) {
            return CloseAndFail(file, FileErrorFromWin32(::GetLastError()));
        }
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            return CloseAndFail(file, FileError::AccessDenied);
        }
        // A file this open made is its own to write, whatever attribute it
        // came with (on Wine, a umask without the owner's write bit).
        if (access == Access::ReadWrite && disposition != Disposition::CreateNew &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
            return CloseAndFail(file, FileError::AccessDenied);
        }
        *out = FromHandle(file);
        return Succeed();
    }

    bool Close(Handle file) override {
        if (!::CloseHandle(ToHandle(file))) return FailLastError();
        return Succeed();
    }

    bool Size(Handle file, std::uint32_t* size) override {
        // INVALID_FILE_SIZE is also a valid low part; only the error code tells.
        ::SetLastError(NO_ERROR);
        DWORD high = 0;
        DWORD low = ::GetFileSize(ToHandle(file), &high);
        if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR) return FailLastError();
        if (high != 0) return Fail(FileError::TooLarge);
        *size = low;
        return Succeed();
    }

    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
        auto* at = static_cast<char*>(buffer);
        std::uint32_t total = 0;
        while (total < count) {
            DWORD got = 0;
            if (!::ReadFile(ToHandle(file), at + total, count - total, &got, nullptr)) {
                // The writer of a pipe has closed it: its end of file.
                if (::GetLastError() == ERROR_BROKEN_PIPE) break;
                *done = total;
                return FailLastError();
            }
            if (got == 0) break;
            total += got;
        }
        *done = total;
        return Succeed();
    }

    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
        const auto* at = static_cast<const char*>(buffer);
        std::uint32_t total = 0;
        while (total < count) {
            DWORD put = 0;
            if (!::WriteFile(ToHandle(file), at + total, count - total, &put, nullptr)) {
                *done = total;
                return FailLastError();
            }
            if (put == 0) {
                *done = total;
                return Fail(FileError::DiskFull);
            }
            total += put;
        }
        *done = total;
        return Succeed();
    }

    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override {
        // A zero high part makes the low part an unsigned offset; alone it
        // would be a signed distance, and offsets from 2 GiB on would fail.
        LONG high = 0;
        ::SetLastError(NO_ERROR);
        DWORD low = ::SetFilePointer(ToHandle(file), static_cast<LONG>(offset), &high, FILE_BEGIN);
        if (low == INVALID_SET_FILE_POINTER && ::GetLastError() != NO_ERROR) {
            return FailLastError();
        }
        *now = low;
        return Succeed();
    }

    bool CreateTemporary(const char* target, ReplaceTarget kind,
                         TemporaryFile* temporary) override {
        return Result(CreateWin32Temporary(target, kind, temporary));
    }

    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override {
        return Result(ReplaceWithWin32Temporary(temporary, target, kind, hold));
    }

    bool DiscardTemporary(TemporaryFile* temporary) override {
        return Result(DiscardWin32Temporary(temporary));
    }

    bool Inspect(const char* path, PathKind* kind) override {
        DWORD attributes = ::GetFileAttributesW(LongPathW(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (IsDevice(path)) {
                *kind = PathKind::Other;
                return Succeed();
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                return Fail(FileErrorFromWin32(error));
            }
            *kind = PathKind::Missing;
            return Succeed();
        }
        if (IsNameSurrogate(path, attributes)) {
            *kind = PathKind::Link;
        } else {
            *kind = IsDevice(path) ? PathKind::Other : KindOfAttributes(attributes);
        }
        return Succeed();
    }

    bool Examine(const char* path, PathKind* kind) override {
        if (IsDevice(path)) {
            *kind = PathKind::Other;
            return Succeed();
        }
        WIN32_FILE_ATTRIBUTE_DATA data;
        HANDLE file = ::CreateFileW(LongPathW(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                return Fail(FileErrorFromWin32(error));
            }
            *kind = PathKind::Missing;
            return Succeed();
        }
        ::CloseHandle(file);
        if (!::GetFileAttributesExW(LongPathW(path).c_str(), GetFileExInfoStandard, &data))
            return FailLastError();
        *kind = KindOfAttributes(data.dwFileAttributes);
        return Succeed();
    }

    bool OpenStandardStream(StandardStream stream, Handle* out) override {
        HANDLE handle =
            ::GetStdHandle(stream == StandardStream::Input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            return Fail(FileError::InvalidFile);
        }
        HANDLE own = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &own, 0, FALSE,
                               DUPLICATE_SAME_ACCESS)) {
            return FailLastError();
        }
        *out = FromHandle(own);
        return Succeed();
    }

    bool OpenStream(const char* path, Handle* out) override {
        HANDLE file =
            ::CreateFileW(LongPathW(path).c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return FailLastError();
        if (::GetFileType(file) == FILE_TYPE_DISK)
            return CloseAndFail(file, FileError::AccessDenied);
        *out = FromHandle(file);
        return Succeed();
    }

    bool ResolvePath(const char* path, std::string* resolved) override {
        DWORD attributes = ::GetFileAttributesW(LongPathW(path).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !IsNameSurrogate(path, attributes)) {
            *resolved = path;
            return Succeed();
        }
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::weakly_canonical(NativePath(path), error);
        if (error || !NarrowName(target, resolved)) return Fail(FileError::NotFound);
        return Succeed();
    }

    bool AbsolutePath(const char* path, std::string* absolute) override {
        const std::string text(path);
        const bool full =
            (!text.empty() && (text[0] == '/' || text[0] == '\\')) ||
            (text.size() > 2 && text[1] == ':' && (text[2] == '\\' || text[2] == '/'));
        if (full) {
            *absolute = text;
            return Succeed();
        }
        std::error_code error;
        const std::filesystem::path made = std::filesystem::absolute(NativePath(path), error);
        if (error || !NarrowName(made.lexically_normal(), absolute))
            return Fail(FileError::NotFound);
        return Succeed();
    }

    bool IdentifyHandle(Handle file, FileIdentity* identity) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(ToHandle(file), &info)) return FailLastError();
        *identity = IdentityOf(info);
        return Succeed();
    }

    bool Identify(const char* path, FileIdentity* identity) override {
        // Opened for no access at all, which needs no sharing from other
        // openers; links are followed, as an open for writing follows them.
        HANDLE file = ::CreateFileW(LongPathW(path).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                return Fail(FileErrorFromWin32(error));
            }
            *identity = FileIdentity{};
            return Succeed();
        }
        // A device (NUL, CON) is no file that a source could be.
        if (::GetFileType(file) != FILE_TYPE_DISK) {
            ::CloseHandle(file);
            *identity = FileIdentity{};
            return Succeed();
        }
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(file, &info))
            return CloseAndFail(file, FileErrorFromWin32(::GetLastError()));
        ::CloseHandle(file);
        *identity = IdentityOf(info);
        return Succeed();
    }

    bool FlushEntry(const char* path) override { return Result(FlushWin32FolderOf(path)); }

    FileError LastError() override { return t_lastError; }

  private:
    static FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
        FileIdentity identity;
        identity.exists = true;
        identity.volume = info.dwVolumeSerialNumber;
        identity.file = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
        return identity;
    }
};

}  // namespace

FileServices& NativeFileServices() {
    static Win32FileServices services;
    return services;
}

}  // namespace heightconv::system
