// The dialog base units of a GTK dialog, taken from the font its controls are
// drawn in, so that a larger font (a higher resolution or GDK_DPI_SCALE)
// enlarges the whole dialog with it.
#pragma once

#include <gtk/gtk.h>

#include "heightconv/dialogkit/dialog_units.h"
#include "heightconv/dialogkit/resource_table.h"

namespace heightconv::dialogkit {

// As the Windows dialog manager measures its dialog font: the width of the 52
// letters "A".."Z", "a".."z" halved to an average rounded to whole pixels, and
// the font's ascent plus descent, in the font of `widget`.
BaseUnits MeasureFontBaseUnits(GtkWidget* widget);

// The font's base units, widened as far as needed for every static text of
// `dialog` to fit its rectangle in that font. Our fonts stand in for the
// templates' own and run wider than it in places; where the rounded average
// falls short of a text, the text would otherwise be cut.
BaseUnits DialogBaseUnits(const DialogTemplate& dialog, GtkWidget* widget);

}  // namespace heightconv::dialogkit
