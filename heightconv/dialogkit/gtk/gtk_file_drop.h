// Files dropped on a dialog window: the URI list a file manager drags in
// arrives at the dialog as WM_DROPFILES.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// Makes `widget` (the dialog's top-level) take file drops for `window`, or
// stop taking them. `entries` are the dialog's text fields: while the window
// takes files they take no text drops, so a file dropped on a field goes to
// the window instead of being typed into the field.
void SetFileDropTarget(GtkWidget* widget, const std::vector<GtkWidget*>& entries, bool accept,
                       DialogWindow& window);

// The local file path of a file URI (file:///p, file://localhost/p, file:/p,
// or file://HOST/p where HOST is this machine's name); false for any other,
// a file of another host among them: its path here would be another file.
bool LocalPathOfFileUri(const char* uri, std::string& path);

// The local file paths of a URI list, in order; other URIs are left out.
std::vector<std::string> LocalPathsOfUris(const gchar* const* uris);

}  // namespace heightconv::dialogkit
