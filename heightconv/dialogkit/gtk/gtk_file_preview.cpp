/*
 * Shows a thumbnail and caption in a file chooser as its preview file changes. AttachFilePreview
 * builds the widgets and connects OnUpdatePreview, which asks the source for a FilePreview,
 * converts it with PixbufOfPreview and hides the pane when no image results.
 */
#include "heightconv/dialogkit/gtk/gtk_file_preview.h"

#include <string>

namespace heightconv::dialogkit {
namespace {

// State of one pane, owned by the signal connection: GLib calls FreePane when the handler goes
// away. The widgets belong to the chooser's widget tree and are not freed here.
struct PreviewPane {
    FilePreviewSource source;
    GtkWidget* image;
    GtkWidget* caption;
};

void OnUpdatePreview(GtkFileChooser* chooser, gpointer data) {
    auto* pane = static_cast<PreviewPane*>(data);
    gchar* filename = gtk_file_chooser_get_preview_filename(chooser);
    FilePreview preview;
    const bool shown = filename != nullptr && pane->source(filename, preview);
    g_free(filename);
    GdkPixbuf* pixels = shown ? PixbufOfPreview(preview) : nullptr;
    gtk_image_set_from_pixbuf(GTK_IMAGE(pane->image), pixels);
    gtk_label_set_text(GTK_LABEL(pane->caption), shown ? preview.caption.c_str() : "");
    // The image widget holds its own reference, so the one from PixbufOfPreview is dropped here.
    if (pixels != nullptr) g_object_unref(pixels);
    gtk_file_chooser_set_preview_widget_active(chooser, pixels != nullptr);
}

void FreePane(gpointer data, GClosure*) { delete static_cast<PreviewPane*>(data); }

}  // namespace

GdkPixbuf* PixbufOfPreview(const FilePreview& preview) {
    // The pixel loop indexes without checks, so `gray` must hold exactly one byte per pixel: 4 by
    // 3 needs 12. Testing the signs first keeps a negative size out of the unsigned product.
    if (preview.width <= 0 || preview.height <= 0 ||
        preview.gray.size() != static_cast<std::size_t>(preview.width) * preview.height) {
        return nullptr;
    }
    GdkPixbuf* pixels = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, preview.width, preview.height);
    if (pixels == nullptr) return nullptr;
    guchar* rows = gdk_pixbuf_get_pixels(pixels);
    const int stride = gdk_pixbuf_get_rowstride(pixels);
    for (int y = 0; y < preview.height; ++y) {
        // Rows can be padded, so each start comes from the stride: 5 pixels fill 15 bytes, but the
        // next row may begin at 16.
        guchar* pixel = rows + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < preview.width; ++x, pixel += 3) {
            pixel[0] = pixel[1] = pixel[2] =
                preview.gray[static_cast<std::size_t>(y) * preview.width + x];
        }
    }
    return pixels;
}

void AttachFilePreview(GtkFileChooser* chooser, const FilePreviewSource& source) {
    if (!source) return;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_widget_set_name(box, "file-preview");
    auto* pane = new PreviewPane{source, gtk_image_new(), gtk_label_new("")};
    gtk_widget_set_name(pane->image, "file-preview-image");
    gtk_widget_set_name(pane->caption, "file-preview-caption");
    gtk_box_pack_start(GTK_BOX(box), pane->image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), pane->caption, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    gtk_file_chooser_set_preview_widget(chooser, box);
    // The pane has its own caption, so GTK's built-in label with the file name is turned off.
    gtk_file_chooser_set_use_preview_label(chooser, FALSE);
    gtk_file_chooser_set_preview_widget_active(chooser, FALSE);
    g_signal_connect_data(chooser, "update-preview", G_CALLBACK(OnUpdatePreview), pane, &FreePane,
                          GConnectFlags(0));
}

}  // namespace heightconv::dialogkit
