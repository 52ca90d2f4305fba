// Which control names a field for a screen reader, found as a sighted user
// finds it: the text to its left on the same row, or else the group box
// around it. A dialog template names no such relation, and its order does not
// tell either (ORLIVAN's "Width:" comes after the field it labels).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

// The index in `controls` of the label of controls[field], or -1 when none:
// the nearest static text that ends left of the field and shares a row with
// it, else the smallest group box that holds the field.
int LabelOfField(std::span<const ControlTemplate> controls, std::size_t field);

// The name a label gives its field, as a screen reader says it: the label's
// text without mnemonic ampersands ("&&" stays one "&") and without the colon
// that ends it ("&Width:" names the field "Width").
std::string SpokenLabel(const char* text);

}  // namespace heightconv::dialogkit
