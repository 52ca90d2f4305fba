// Dialog units to pixels, as the window system maps a dialog's rectangles.
#pragma once

namespace heightconv::dialogkit {

// The font's average character width and height in pixels.
struct BaseUnits {
    int x;
    int y;
};

// What the templates' 8-point font measures at 96 dots per inch; for a
// backend that draws no text and measures no font.
inline constexpr BaseUnits kDialogBaseUnits{6, 13};

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c);

inline int DialogUnitsToPixelsX(int units, BaseUnits base = kDialogBaseUnits) {
    return MulDiv(units, base.x, 4);
}
inline int DialogUnitsToPixelsY(int units, BaseUnits base = kDialogBaseUnits) {
    return MulDiv(units, base.y, 8);
}

}  // namespace heightconv::dialogkit
