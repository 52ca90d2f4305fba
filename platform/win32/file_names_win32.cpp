// Narrow names are in the ANSI code page, as the file calls take them.
#include <cwchar>
#include <new>

#include "platform/file_services.h"
#include "platform/win32/long_path_win32.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::filesystem::path NativePath(const char* name) {
    int length = ::MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
    if (length <= 0) return std::filesystem::path();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length) - 1);
    return std::filesystem::path(wide);
}

namespace {

// Characters of a full path from which the folder calls need the long form.
constexpr std::size_t kLongPath = 248;

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// Already a device or verbatim name: \\?\..., \\.\..., \??\...
bool IsVerbatim(const std::wstring& wide) {
    return StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\") ||
           StartsWith(wide, L"\\??\\");
}

std::wstring FullPathW(const std::wstring& wide) {
    const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return std::wstring();
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return std::wstring();
    full.resize(length);
    return full;
}

}  // namespace

std::wstring LongPathW(const char* name) {
    try {
        const std::wstring wide = NativePath(name).native();
        if (wide.empty() || IsVerbatim(wide)) return wide;
        const std::wstring full = FullPathW(wide);
        if (full.size() < kLongPath || IsVerbatim(full)) return wide;
        if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
        return L"\\\\?\\" + full;
    } catch (const std::bad_alloc&) {
        // No name: the call fails, as it does for a name that is not there.
        return std::wstring();
    }
}

std::wstring NtPathW(const char* name) {
    try {
        const std::wstring wide = NativePath(name).native();
        if (wide.empty() || StartsWith(wide, L"\\??\\")) return wide;
        const std::wstring full = FullPathW(wide);
        if (full.empty()) return full;
        if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) {
            return L"\\??\\" + full.substr(4);
        }
        if (StartsWith(full, L"\\\\")) return L"\\??\\UNC\\" + full.substr(2);
        return L"\\??\\" + full;
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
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

}  // namespace platform
