/*
 * Converts names between UTF-16 and the ANSI code page, with one call to measure and a second to
 * fill.
 */
#include <windows.h>

#include "datafile/archive_pack_names.h"

namespace datafile {

bool NarrowEntryName(const std::filesystem::path& name, std::string* narrow) {
    const std::wstring& wide = name.native();
    // WideCharToMultiByte fails on a length of zero, so an empty name is answered here.
    if (wide.empty()) {
        narrow->clear();
        return true;
    }
    int length = static_cast<int>(wide.size());
    BOOL lossy = FALSE;
    // The flag makes a merely similar character count as lossy, so such a name is refused.
    int bytes = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                      nullptr, &lossy);
    if (bytes <= 0 || lossy) return false;
    narrow->assign(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, narrow->data(), bytes,
                          nullptr, &lossy);
    return !lossy;
}

std::filesystem::path NativeFromNarrow(const char* narrow) {
    int length = ::MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (length <= 0) return std::filesystem::path();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide.data(), length);
    // The measured length counts the terminating null: "ab" gives 3 and is cut to 2.
    wide.resize(static_cast<std::size_t>(length) - 1);
    return std::filesystem::path(wide);
}

}  // namespace datafile
