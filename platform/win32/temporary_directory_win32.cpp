/*
 * Asks Windows for the temporary folder, falling back to the current one.
 */
#include <filesystem>

#include "platform/spool_file.h"
#include "platform/win32/windows_api.h"

namespace platform {

std::string TemporaryDirectory() {
    wchar_t path[MAX_PATH + 2];
    DWORD length = ::GetTempPathW(MAX_PATH + 2, path);
    std::string narrow;
    // A length past MAX_PATH + 1 is the room needed, not a path.
    if (length == 0 || length > MAX_PATH + 1 ||
        !NarrowName(std::filesystem::path(std::wstring(path, length)), &narrow)) {
        return ".";
    }
    return narrow;
}

}  // namespace platform
