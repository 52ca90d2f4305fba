// Icon handles of the GTK backend: the images of one icon resource.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <vector>

#include "heightconv/dialogkit/afx_types.h"
#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

class GtkIconStore {
  public:
    GtkIconStore();
    ~GtkIconStore();
    GtkIconStore(const GtkIconStore&) = delete;
    GtkIconStore& operator=(const GtkIconStore&) = delete;

    HICON Load(const ResourceTable& resources, int resourceId);

    // The handle's image closest to `size` pixels wide, owned by the store.
    static GdkPixbuf* Image(HICON icon, int size);
    // Every image of the handle, for a window's icon list (caller frees the list).
    static GList* Images(HICON icon);

  private:
    struct Handle;
    std::map<int, std::unique_ptr<Handle>> m_handles;
};

}  // namespace heightconv::dialogkit
