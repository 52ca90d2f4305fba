// Windows output files. A file being written is open without sharing its
// deletion, so a run clearing leftovers cannot remove it; a killed run's
// handles close with it.
#include "heightconv/convert/output_files.h"
#include "heightconv/dialogkit/windows_api.h"

namespace heightconv {
namespace {

HANDLE ToHandle(OutputHandle file) { return reinterpret_cast<HANDLE>(file); }

class Win32OutputFiles final : public OutputFiles {
  public:
    Kind Classify(const char* path) override {
        DWORD attributes = ::GetFileAttributesA(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return ::GetLastError() == ERROR_FILE_NOT_FOUND ? Kind::Missing : Kind::Kept;
        }
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return Kind::Kept;
        return Kind::File;
    }

    // Classify finds no devices: their names open as files do.
    bool OpenNoFile(const char*, OutputHandle*) override { return false; }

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
