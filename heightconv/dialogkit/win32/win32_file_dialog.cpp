#include "heightconv/dialogkit/win32/win32_file_dialog.h"

#include <algorithm>
#include <vector>

#include "heightconv/dialogkit/win32/win32_centring.h"
#include "heightconv/dialogkit/win32/win32_file_preview.h"

namespace heightconv::dialogkit {

std::string CommonDialogFilter(const std::vector<FileFilter>& filters) {
    std::string list;
    for (const FileFilter& filter : filters) {
        list += filter.description;
        list += '\0';
        for (std::size_t i = 0; i < filter.patterns.size(); ++i) {
            if (i > 0) list += ';';
            list += filter.patterns[i];
        }
        list += '\0';
    }
    if (!list.empty()) list += '\0';
    return list;
}

namespace {

bool FolderExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool RunWin32FileDialog(const FileDialogRequest& request, HWND owner, std::string& path) {
    const std::string filter = CommonDialogFilter(request.filters);
    // Room for the longest path Windows knows (32767 UTF-16 units, the
    // program is long path aware) in the narrow form, which is UTF-8 (see the
    // program's manifest): up to three bytes per UTF-16 unit. The buffer
    // starts as the proposed name; one that does not fit is not proposed
    // rather than cut short.
    constexpr std::size_t kLongestPath = 32768;
    constexpr std::size_t kUtf8BytesPerUnit = 3;
    std::vector<char> file(kLongestPath * kUtf8BytesPerUnit, '\0');
    // A proposed bare name goes in with the initial folder: a path in the
    // buffer always decides where the dialog starts, while the initial-folder
    // field loses to the folder last used when it repeats the program's first
    // one (Windows 7 and later).
    std::string proposed = request.initialName;
    if (!proposed.empty() && !request.initialFolder.empty() &&
        proposed.find_first_of("\\/") == std::string::npos && FolderExists(request.initialFolder)) {
        const char last = request.initialFolder.back();
        proposed = request.initialFolder + (last == '\\' || last == '/' ? "" : "\\") + proposed;
    }
    if (proposed.size() < file.size()) {
        std::copy(proposed.begin(), proposed.end(), file.begin());
    } else if (request.initialName.size() < file.size()) {
        std::copy(request.initialName.begin(), request.initialName.end(), file.begin());
    }

    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter.empty() ? nullptr : filter.data();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrDefExt =
        request.defaultExtension.empty() ? nullptr : request.defaultExtension.c_str();
    dialog.Flags = request.flags | OFN_EXPLORER;
    // The system skips a folder that does not exist.
    dialog.lpstrInitialDir =
        request.initialFolder.empty() ? nullptr : request.initialFolder.c_str();

    Win32PreviewPane pane(request.preview);
    if (request.open && request.preview) pane.AttachTo(dialog);

    // The system places its file dialogs at the screen's corner.
    const CentreNextActivatedWindow centre;
    const BOOL chosen = request.open ? ::GetOpenFileNameA(&dialog) : ::GetSaveFileNameA(&dialog);
    if (!chosen) return false;
    path = file.data();
    return true;
}

}  // namespace heightconv::dialogkit
