/*
 * Searches the spans of a ResourceTable from the front, so the first of two entries with the same
 * id wins. Results point into the data behind the spans and are valid only as long as that data.
 */
#include "heightconv/dialogkit/resource_table.h"

#include <cstdlib>

namespace heightconv::dialogkit {

const DialogTemplate* ResourceTable::FindDialog(int id) const {
    for (const DialogTemplate& dialog : dialogs) {
        if (dialog.id == id) return &dialog;
    }
    return nullptr;
}

const char* ResourceTable::FindString(int id) const {
    for (const StringResource& entry : strings) {
        if (entry.id == id) return entry.text;
    }
    return nullptr;
}

const IconResource* ResourceTable::FindIcon(int id) const {
    for (const IconResource& icon : icons) {
        if (icon.id == id) return &icon;
    }
    return nullptr;
}

const IconImage* ClosestIconImage(const IconResource& icon, int width) {
    const IconImage* best = nullptr;
    for (const IconImage& image : icon.images) {
        // The strict comparison keeps the earlier image on a tie: for width 24, images 16 and 32
        // wide both differ by 8.
        if (best == nullptr || std::abs(image.width - width) < std::abs(best->width - width)) {
            best = &image;
        }
    }
    return best;
}

}  // namespace heightconv::dialogkit
