// The common open and save dialogs on GTK's file chooser.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// True with the chosen path. `lastFolder` is where the previous dialog ended;
// the next one starts there, as the common dialogs do.
bool RunGtkFileChooser(const FileDialogRequest& request, GtkWindow* parent, std::string& lastFolder,
                       std::string& path);

// "*.raw" as a pattern that ignores letter case; "*.*" as every file.
std::string ToGtkPattern(const std::string& pattern);

}  // namespace heightconv::dialogkit
