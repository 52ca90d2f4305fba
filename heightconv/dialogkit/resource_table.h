// The program's resources as data: dialog templates, strings and icons.
//
// A build tool turns one reviewable description into these tables (and, for
// Windows, into a resource script), so every backend lays out the same
// templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "heightconv/dialogkit/afx_types.h"

namespace heightconv::dialogkit {

enum class ControlClass { Button, Edit, Static };

struct ControlTemplate {
    int id;
    ControlClass controlClass;
    const char* text;
    int iconId;  // SS_ICON statics show this icon instead of text
    int x;
    int y;
    int cx;
    int cy;
    DWORD style;
};

struct DialogTemplate {
    int id;
    bool extended;
    const char* caption;
    int cx;
    int cy;
    const char* fontName;
    int pointSize;
    DWORD style;
    DWORD exStyle;
    std::span<const ControlTemplate> controls;
};

// One image of an icon, straight (not premultiplied) RGBA, rows top-down.
struct IconImage {
    int width;
    int height;
    const std::uint8_t* rgba;
};

struct IconResource {
    int id;
    std::span<const IconImage> images;
};

struct StringResource {
    int id;
    const char* text;
};

struct ResourceTable {
    std::span<const DialogTemplate> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;

    const DialogTemplate* FindDialog(int id) const;
    const char* FindString(int id) const;  // nullptr when missing
    const IconResource* FindIcon(int id) const;
};

// The image of `icon` whose width is closest to `width`, or nullptr.
const IconImage* ClosestIconImage(const IconResource& icon, int width);

}  // namespace heightconv::dialogkit
