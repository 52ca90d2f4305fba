/*
 * Reads and writes string settings below HKEY_CURRENT_USER. Both directions build their key path
 * with SectionKey, which gets the program's part from ProfileKeyName, so a value written for one
 * app and section is found again under the same pair. Each call opens and closes its own key, and
 * no state is kept between calls.
 */
#include "heightconv/dialogkit/win32/win32_profile.h"

#include <vector>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/file_dialog.h"

namespace heightconv::dialogkit {
namespace {

// A setting is a path or a word; anything larger is no value of ours.
constexpr DWORD kLargestValue = 64 * 1024;

std::string SectionKey(const std::string& app, const std::string& section) {
    return "Software\\" + ProfileKeyName(app) + "\\" + section;
}

}  // namespace

std::string ProfileKeyName(const std::string& app) {
    if (!app.empty()) return app;
    // The program's own path, which may be long: the buffer grows until the
    // name fits.
    std::vector<char> module(512, '\0');
    // A length equal to the buffer size means the name was cut. The buffer then doubles from 512
    // up to 131072 bytes, the first size past the limit of 98304; a name that does not fit there
    // either gives the fixed fallback.
    for (;;) {
        const DWORD size = static_cast<DWORD>(module.size());
        const DWORD length = ::GetModuleFileNameA(nullptr, module.data(), size);
        if (length == 0) return "dialogkit";
        if (length < size) return FileTitleOf(FileNameOf(module.data()));
        if (module.size() >= 32768 * 3) return "dialogkit";
        module.resize(module.size() * 2);
    }
}

bool ReadRegistryString(const std::string& app, const std::string& section,
                        const std::string& entry, std::string& value) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, SectionKey(app, section).c_str(), 0, KEY_QUERY_VALUE,
                        &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer this query only fetches type and size, so an unsuitable value is turned
    // down before its data is read.
    bool read =
        ::RegQueryValueExA(key, entry.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_SZ && size <= kLargestValue;
    std::vector<char> text(static_cast<std::size_t>(size) + 1, '\0');
    // The size passed in leaves out the extra byte, so a value that has grown since the first
    // query fails here instead of taking the place of the ending zero.
    read = read && ::RegQueryValueExA(key, entry.c_str(), nullptr, &type,
                                      reinterpret_cast<BYTE*>(text.data()), &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    // The stored string need not end in a zero; the extra byte gives it one.
    if (read) value = text.data();
    return read;
}

bool WriteRegistryString(const std::string& app, const std::string& section,
                         const std::string& entry, const std::string& value) {
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, SectionKey(app, section).c_str(), 0, nullptr, 0,
                          KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The size counts the ending zero, as REG_SZ data should: "abc" is stored as 4 bytes.
    const bool written = ::RegSetValueExA(key, entry.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return written;
}

}  // namespace heightconv::dialogkit
