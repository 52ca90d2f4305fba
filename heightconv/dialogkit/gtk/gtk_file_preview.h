// The file chooser's preview pane: the thumbnail and caption that a
// FilePreviewSource makes for the file under the cursor.
#pragma once

#include <gtk/gtk.h>

#include "heightconv/dialogkit/backend.h"

namespace heightconv::dialogkit {

// Gives `chooser` a preview pane fed by `source`; a file it has nothing for
// hides the pane. Widget names: "file-preview" (the pane),
// "file-preview-image", "file-preview-caption".
void AttachFilePreview(GtkFileChooser* chooser, const FilePreviewSource& source);

// The preview as an RGB image of the same size; nullptr for an empty one.
GdkPixbuf* PixbufOfPreview(const FilePreview& preview);

}  // namespace heightconv::dialogkit
