/*
 * Searches the template's controls in one pass, keeping the best text and the best group box
 * apart, so that a text wins over a box whatever their order.
 */
#include "heightconv/dialogkit/control_labels.h"

#include <string>

namespace heightconv::dialogkit {
namespace {

bool IsTextStatic(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Static && control.text != nullptr &&
           control.text[0] != '\0' && (control.style & SS_TYPEMASK) != SS_ICON;
}

bool IsGroupBox(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Button &&
           (control.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool SharesRow(const ControlTemplate& a, const ControlTemplate& b) {
    // The comparisons are strict, so controls that merely touch share no row: one at y 10 with
    // height 8 does not meet one at y 18.
    return a.y < b.y + b.cy && b.y < a.y + a.cy;
}

bool Holds(const ControlTemplate& outer, const ControlTemplate& inner) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

}  // namespace

int LabelOfField(std::span<const ControlTemplate> controls, std::size_t field) {
    const ControlTemplate& target = controls[field];
    int text = -1;
    int group = -1;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const ControlTemplate& control = controls[i];
        if (i == field) continue;
        // One unit of overlap is tolerated: a text ending at 41 still counts as left of a field at
        // 40.
        if (IsTextStatic(control) && control.x + control.cx <= target.x + 1 &&
            SharesRow(control, target)) {
            // The text that ends farthest right is nearest; on a tie the earlier one stays.
            if (text < 0 || control.x + control.cx > controls[text].x + controls[text].cx)
                text = static_cast<int>(i);
        } else if (IsGroupBox(control) && Holds(control, target)) {
            // The smallest area picks the innermost of nested boxes.
            if (group < 0 || control.cx * control.cy < controls[group].cx * controls[group].cy)
                group = static_cast<int>(i);
        }
    }
    return text >= 0 ? text : group;
}

std::string SpokenLabel(const char* text) {
    std::string spoken;
    for (const char* at = text; at != nullptr && *at != '\0'; ++at) {
        if (*at == '&') {
            // A single ampersand is dropped, even at the end of the text, and a pair gives one:
            // "R&&D" becomes "R&D".
            if (at[1] != '&') continue;
            ++at;
        }
        spoken += *at;
    }
    // The colon that ends a label on screen is no part of the field's name.
    while (!spoken.empty() && (spoken.back() == ' ' || spoken.back() == ':')) spoken.pop_back();
    return spoken;
}

}  // namespace heightconv::dialogkit
