/*
 * Converts between the ANSI code page and UTF-16 in two calls each way: the first measures the
 * result, the second fills a string of exactly that size.
 */
#include "heightconv/convert/narrow_path.h"
#include "heightconv/dialogkit/windows_api.h"

namespace heightconv {

std::filesystem::path PathFromNarrow(const std::string& narrow) {
    const int length = static_cast<int>(narrow.size());
    // The conversion call rejects a zero length, so empty input is answered here.
    if (length == 0) return {};
    const int units = ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, nullptr, 0);
    // A failed conversion gives the same empty path as an empty name.
    if (units <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), length, wide.data(), units);
    return wide;
}

std::string NarrowFromPath(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    const int length = static_cast<int>(wide.size());
    if (length == 0) return {};
    const int bytes =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), length, narrow.data(), bytes, nullptr, nullptr);
    return narrow;
}

}  // namespace heightconv
