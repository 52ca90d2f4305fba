// The common open and save dialogs of the system.
#pragma once

#include <string>
#include <vector>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// The filter list as the common dialogs take it: description and patterns
// (';'-separated) as zero-terminated pairs, the whole ended by an empty string.
std::string CommonDialogFilter(const std::vector<FileFilter>& filters);

// Runs the open or save dialog over `owner`; true with the chosen path.
bool RunWin32FileDialog(const FileDialogRequest& request, HWND owner, std::string& path);

}  // namespace heightconv::dialogkit
