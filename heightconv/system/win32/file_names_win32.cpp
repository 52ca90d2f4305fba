// Narrow names are in the ANSI code page, as the file calls take them.
#include "heightconv/system/file_services.h"
#include "heightconv/system/path_rules.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {

std::filesystem::path NativePath(const char* name) {
    int length = ::MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0) return std::filesystem::path();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length) - 1);
    return std::filesystem::path(wide);
}

bool NarrowName(const std::filesystem::path& native, std::string* narrow) {
    const std::wstring& wide = native.native();
    narrow->clear();
    if (wide.empty()) return true;
    // Best-fit mapping would turn a name into a different one, and a
    // replacement character into one that names nothing.
    // UTF-8 takes no lossiness report, and refuses what it cannot spell.
    const bool utf8 = ::GetACP() == CP_UTF8;
    const DWORD exact = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL lossy = FALSE;
    BOOL* lossyOut = utf8 ? nullptr : &lossy;
    int length = static_cast<int>(wide.size());
    int bytes =
        ::WideCharToMultiByte(CP_ACP, exact, wide.data(), length, nullptr, 0, nullptr, lossyOut);
    if (bytes <= 0 || lossy) return false;
    narrow->assign(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, exact, wide.data(), length, narrow->data(), bytes, nullptr,
                          lossyOut);
    return !lossy;
}

// Paths as the platform's file dialogs give them.
extern const char kPathSeparators[] = "/\\";
extern const bool kPathsHaveDrives = true;

}  // namespace heightconv::system
