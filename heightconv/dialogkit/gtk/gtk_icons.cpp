/*
 * Keeps the images of icon resources as pixbufs and hands them out through HICON handles. Load
 * builds a Handle on the first request for an id and returns its address, which Image and Images
 * cast back. The store owns the handles, so an HICON must not be used after the store is
 * destroyed.
 */
#include "heightconv/dialogkit/gtk/gtk_icons.h"

#include <cstdlib>

namespace heightconv::dialogkit {

struct GtkIconStore::Handle {
    std::vector<GdkPixbuf*> images;
    ~Handle() {
        for (GdkPixbuf* image : images) g_object_unref(image);
    }
};

GtkIconStore::GtkIconStore() = default;
GtkIconStore::~GtkIconStore() = default;

HICON GtkIconStore::Load(const ResourceTable& resources, int resourceId) {
    // operator[] inserts an empty slot for a new id, which is why the failure path erases it
    // again.
    std::unique_ptr<Handle>& handle = m_handles[resourceId];
    if (!handle) {
        const IconResource* icon = resources.FindIcon(resourceId);
        if (icon == nullptr || icon->images.empty()) {
            m_handles.erase(resourceId);
            return nullptr;
        }
        handle = std::make_unique<Handle>();
        for (const IconImage& image : icon->images) {
            // The pixels are static resource data; the pixbuf only borrows them.
            GBytes* bytes = g_bytes_new_static(
                image.rgba, static_cast<gsize>(image.width) * static_cast<gsize>(image.height) * 4);
            handle->images.push_back(gdk_pixbuf_new_from_bytes(
                bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height, image.width * 4));
            // The pixbuf keeps its own reference to the bytes.
            g_bytes_unref(bytes);
        }
    }
    return reinterpret_cast<HICON>(handle.get());
}

GdkPixbuf* GtkIconStore::Image(HICON icon, int size) {
    if (icon == nullptr) return nullptr;
    const Handle& handle = *reinterpret_cast<const Handle*>(icon);
    GdkPixbuf* best = nullptr;
    for (GdkPixbuf* image : handle.images) {
        // The strict comparison lets the earlier image win a tie: for size 32, widths 16 and 48
        // are both 16 away.
        if (best == nullptr || std::abs(gdk_pixbuf_get_width(image) - size) <
                                   std::abs(gdk_pixbuf_get_width(best) - size)) {
            best = image;
        }
    }
    return best;
}

GList* GtkIconStore::Images(HICON icon) {
    GList* list = nullptr;
    if (icon == nullptr) return list;
    for (GdkPixbuf* image : reinterpret_cast<const Handle*>(icon)->images) {
        // The list borrows the pixbufs without adding references, so its elements must not be
        // unreferenced with it.
        list = g_list_append(list, image);
    }
    return list;
}

}  // namespace heightconv::dialogkit
