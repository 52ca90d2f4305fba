// Windows implementation of the file services: the Win32 file API itself,
// called with the access, sharing and disposition each open asks for.
#include "platform/file_services.h"
#include "platform/win32/cross_volume_move_win32.h"
#include "platform/win32/directory_listing_win32.h"
#include "platform/win32/directory_walk_win32.h"
#include "platform/win32/durable_flush_win32.h"
#include "platform/win32/long_path_win32.h"
#include "platform/win32/temporary_file_win32.h"
#include "platform/win32/win32_error_to_file_error.h"
#include "platform/win32/windows_api.h"

namespace platform {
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

bool Result(FileError error) { return error == FileError::None ? Succeed() : Fail(error); }

HANDLE ToHandle(Handle handle) { return reinterpret_cast<HANDLE>(handle); }
Handle FromHandle(HANDLE handle) { return reinterpret_cast<Handle>(handle); }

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
        // A file this open makes can be deleted through its handle again
        // (an interrupted run's empty output, signal_cleanup_win32.cpp; RemoveHeld, and
        // Replace of a CreatedFile).
        if (disposition == Disposition::CreateNew) desired |= DELETE;
        DWORD shareMode = ShareModeOf(access, share);
        DWORD creation = disposition == Disposition::OpenAlways  ? OPEN_ALWAYS
                         : disposition == Disposition::CreateNew ? CREATE_NEW
                                                                 : OPEN_EXISTING;
        HANDLE file = ::CreateFileW(LongPathW(path).c_str(), desired, shareMode, nullptr, creation,
                                    0, nullptr);
        if (file == INVALID_HANDLE_VALUE && disposition == Disposition::CreateNew &&
            ::GetLastError() == ERROR_ACCESS_DENIED) {
            // A folder whose files may be made but not deleted: made all the same.
            file = ::CreateFileW(LongPathW(path).c_str(), desired & ~DELETE, shareMode, nullptr,
                                 creation, 0, nullptr);
        }
        if (file == INVALID_HANDLE_VALUE) return FailLastError();
        // Device names such as CON or COM1 open as well; reading one could
        // block for ever, and none of them is a file.
        if (::GetFileType(file) != FILE_TYPE_DISK)
            return CloseAndFail(file, FileError::AccessDenied);
        // Windows refuses to write a read-only file; Wine run by root lets the
        // open through, so the attribute is checked here as well. A file this
        // open made is its own to write, whatever attribute it came with (on
        // Wine, a umask that clears the owner's write bit makes it read-only).
        if (access == Access::ReadWrite && disposition != Disposition::CreateNew) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!::GetFileInformationByHandle(file, &info)) {
                return CloseAndFail(file, FileErrorFromWin32(::GetLastError()));
            }
            if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
                return CloseAndFail(file, FileError::AccessDenied);
            }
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

    bool WriteTime(Handle file, std::uint64_t* fileTime) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(ToHandle(file), &info)) return FailLastError();
        *fileTime = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                    info.ftLastWriteTime.dwLowDateTime;
        return Succeed();
    }

    bool CreateMapping(Handle file, Handle* mapping) override {
        HANDLE created =
            ::CreateFileMappingA(ToHandle(file), nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (created == nullptr) return FailLastError();
        *mapping = FromHandle(created);
        return Succeed();
    }

    bool CloseMapping(Handle mapping) override { return Close(mapping); }

    bool MapView(Handle mapping, const std::uint8_t** view) override {
        void* base = ::MapViewOfFile(ToHandle(mapping), FILE_MAP_READ, 0, 0, 0);
        if (base == nullptr) return FailLastError();
        *view = static_cast<const std::uint8_t*>(base);
        return Succeed();
    }

    bool UnmapView(const std::uint8_t* view, std::uint32_t /*length*/) override {
        if (!::UnmapViewOfFile(view)) return FailLastError();
        return Succeed();
    }

    // MoveFileA without its copy across volumes, which is ours: it never
    // leaves a part of the file under the target's name.
    bool Move(const char* from, const char* to) override {
        // Write-through: the call returns when the move is on the disk.
        if (::MoveFileExW(LongPathW(from).c_str(), LongPathW(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
            return Succeed();
        }
        if (::GetLastError() != ERROR_NOT_SAME_DEVICE) return FailLastError();
        DWORD error = MoveAcrossVolumes(from, to);
        if (error != ERROR_SUCCESS) return Fail(FileErrorFromWin32(error));
        return Succeed();
    }

    bool MakeDirectory(const char* path) override {
        if (!::CreateDirectoryW(LongPathW(path).c_str(), nullptr)) return FailLastError();
        return Succeed();
    }

    bool Remove(const char* path) override {
        if (!::DeleteFileW(LongPathW(path).c_str())) return FailLastError();
        return Succeed();
    }

    bool RemoveLink(const char* path) override {
        // The link itself, not what it leads to, tested and deleted through
        // one handle, so that what goes is what was tested.
        HANDLE link = ::CreateFileW(
            LongPathW(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (link == INVALID_HANDLE_VALUE) return FailLastError();
        FILE_ATTRIBUTE_TAG_INFO tag{};
        bool isLink = false;
        if (::GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag)) {
            isLink = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                     (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
                      tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
        } else {
            BY_HANDLE_FILE_INFORMATION info;
            isLink = ::GetFileInformationByHandle(link, &info) &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
        }
        if (!isLink) return CloseAndFail(link, FileError::SharingViolation);
        FILE_DISPOSITION_INFO info{};
        info.DeleteFile = TRUE;
        if (!::SetFileInformationByHandle(link, FileDispositionInfo, &info, sizeof info)) {
            return CloseAndFail(link, FileErrorFromWin32(::GetLastError()));
        }
        ::CloseHandle(link);
        return Succeed();
    }

    bool RemoveHeld(const char*, Handle hold) override { return Result(RemoveWin32Held(hold)); }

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
            DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
                return FailLastError();
            }
            *kind = PathKind::Missing;
        } else if (IsNameSurrogate(path, attributes)) {
            *kind = PathKind::Link;
        } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            *kind = PathKind::Directory;
        } else {
            *kind = PathKind::File;
        }
        return Succeed();
    }

    bool ListDirectory(const char* path, std::vector<DirectoryEntry>* entries) override {
        FileError error = ListWin32Directory(path, entries);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool ResolvePath(const char* path, std::string* resolved) override {
        FileError error = ResolveWin32Path(path, resolved);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    // The handle-relative calls act on the entry's path formed from the held
    // directory's final path (see EntryPathAt for what keeps it there), and
    // never on a reparse point at the entry.
    bool OpenFileAt(Handle directory, const char* name, Access access, Share share,
                    Disposition disposition, Handle* out) override {
        std::string path;
        if (FileError error = EntryPathAt(ToHandle(directory), name, &path);
            error != FileError::None) {
            return Fail(error);
        }
        PathKind kind = PathKind::Missing;
        if (!Inspect(path.c_str(), &kind)) return false;
        if (kind == PathKind::Link || kind == PathKind::Directory || kind == PathKind::Other) {
            return Fail(FileError::AccessDenied);
        }
        return Open(path.c_str(), access, share, disposition, out);
    }

    bool InspectAt(Handle directory, const char* name, PathKind* kind) override {
        std::string path;
        if (FileError error = EntryPathAt(ToHandle(directory), name, &path);
            error != FileError::None) {
            return Fail(error);
        }
        return Inspect(path.c_str(), kind);
    }

    bool MakeDirectoryAt(Handle directory, const char* name) override {
        std::string path;
        if (FileError error = EntryPathAt(ToHandle(directory), name, &path);
            error != FileError::None) {
            return Fail(error);
        }
        return MakeDirectory(path.c_str());
    }

    bool CreateTemporaryAt(Handle directory, TemporaryFile* temporary) override {
        // A name of the directory for CreateTemporary to take the folder of.
        std::string path;
        if (FileError error = EntryPathAt(ToHandle(directory), "x", &path);
            error != FileError::None) {
            return Fail(error);
        }
        if (!CreateTemporary(path.c_str(), ReplaceTarget::Missing, temporary)) return false;
        temporary->inDirectory = true;
        temporary->directory = directory;
        return true;
    }

    bool ReplaceAt(TemporaryFile* temporary, Handle directory, const char* name, ReplaceTarget kind,
                   Handle hold) override {
        std::string path;
        if (FileError error = EntryPathAt(ToHandle(directory), name, &path);
            error != FileError::None) {
            DiscardWin32Temporary(temporary);
            if (IsHeld(kind)) ::CloseHandle(ToHandle(hold));
            return Fail(error);
        }
        return Replace(temporary, path.c_str(), kind, hold);
    }

    bool OpenDirectory(const char* path, Handle* out, EntryStatus* status) override {
        HANDLE handle = nullptr;
        FileError error = OpenWin32Directory(path, &handle, status);
        if (error != FileError::None) return Fail(error);
        *out = FromHandle(handle);
        return Succeed();
    }

    bool OpenAt(Handle directory, const char* name, bool followLink, Handle* out,
                EntryStatus* status) override {
        HANDLE handle = nullptr;
        FileError error = OpenWin32EntryAt(ToHandle(directory), name, followLink, &handle, status);
        if (error != FileError::None) return Fail(error);
        if (status->opened) *out = FromHandle(handle);
        return Succeed();
    }

    bool ListDirectoryAt(Handle directory, std::vector<DirectoryEntry>* entries) override {
        FileError error = ListWin32DirectoryAt(ToHandle(directory), entries);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool ResolveHandle(Handle handle, std::string* resolved) override {
        FileError error = ResolveWin32Handle(ToHandle(handle), resolved);
        return error == FileError::None ? Succeed() : Fail(error);
    }

    bool Flush(Handle file) override { return Result(FlushWin32Handle(ToHandle(file))); }

    bool FlushEntry(const char* path) override { return Result(FlushWin32FolderOf(path)); }

    bool OpenStandardStream(StandardStream stream, Handle* out, EntryStatus* status) override {
        HANDLE own = nullptr;
        FileError error = OpenWin32StandardStream(
            stream == StandardStream::Input ? STD_INPUT_HANDLE : STD_OUTPUT_HANDLE, &own, status);
        if (error != FileError::None) return Fail(error);
        *out = FromHandle(own);
        return Succeed();
    }

    FileError LastError() override { return t_lastError; }

  private:
    // A symbolic link or a junction; other reparse points (a cloud file's
    // placeholder, say) are the files or folders they stand for.
    static bool IsNameSurrogate(const char* path, DWORD attributes) {
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW(LongPathW(path).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return false;
        ::FindClose(search);
        return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
               found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
    }

    static bool CloseAndFail(HANDLE file, FileError error) {
        ::CloseHandle(file);
        return Fail(error);
    }
};

}  // namespace

FileServices& NativeFileServices() {
    static Win32FileServices services;
    return services;
}

}  // namespace platform
