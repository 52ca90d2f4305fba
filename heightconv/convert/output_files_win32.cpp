// Windows output files. A file being written is open without sharing its
// deletion, so a run clearing leftovers cannot remove it; a killed run's
// handles close with it.
#include "heightconv/convert/output_files.h"
#include "heightconv/dialogkit/windows_api.h"

namespace heightconv {
namespace {

HANDLE ToHandle(OutputHandle file) { return reinterpret_cast<HANDLE>(file); }

// Opened for no access at all, which needs no sharing from other openers.
bool IsDevice(const char* path) {
    HANDLE file = ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool device = ::GetFileType(file) != FILE_TYPE_DISK;
    ::CloseHandle(file);
    return device;
}

class Win32OutputFiles final : public OutputFiles {
  public:
    Kind Classify(const char* path) override {
        // Devices such as NUL, CON or a Unix device under Wine open as files
        // do, and may have no attributes.
        if (IsDevice(path)) return Kind::NoFile;
        DWORD attributes = ::GetFileAttributesA(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Kind::Missing : Kind::Kept;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Kind::Kept;
        return Kind::File;
    }

    bool OpenNoFile(const char* path, OutputHandle* out) override {
        HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        if (::GetFileType(file) == FILE_TYPE_DISK) {
            ::CloseHandle(file);
            return false;
        }
        *out = reinterpret_cast<OutputHandle>(file);
        return true;
    }

    bool CreateNew(const char* path, OutputHandle* out) override {
        HANDLE file = ::CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        *out = reinterpret_cast<OutputHandle>(file);
        return true;
    }

    bool Write(OutputHandle file, const char* bytes, std::size_t count) override {
        while (count > 0) {
            DWORD part = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
            DWORD put = 0;
            if (!::WriteFile(ToHandle(file), bytes, part, &put, nullptr) || put == 0) return false;
            bytes += put;
            count -= put;
        }
        return true;
    }

    bool Close(OutputHandle file) override { return ::CloseHandle(ToHandle(file)) != 0; }

    bool Replace(const char* from, const char* to) override {
        Kind kind = Classify(to);
        return (kind == Kind::Missing || kind == Kind::File) &&
               ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
    }

    bool RemoveUnlessOpen(const char* path) override { return ::DeleteFileA(path) != 0; }

    std::uint32_t ProcessNumber() override { return ::GetCurrentProcessId(); }
};

}  // namespace

OutputFiles& NativeOutputFiles() {
    static Win32OutputFiles files;
    return files;
}

}  // namespace heightconv
