// Keeps an entry to decimal digits, for typed and pasted text alike.
#pragma once

#include <gtk/gtk.h>

namespace heightconv::dialogkit {

void AttachDigitsFilter(GtkEditable* editable);

// Lets the program set any text while the object lives.
class BlockDigitsFilter {
  public:
    explicit BlockDigitsFilter(GtkEditable* editable);
    ~BlockDigitsFilter();
    BlockDigitsFilter(const BlockDigitsFilter&) = delete;
    BlockDigitsFilter& operator=(const BlockDigitsFilter&) = delete;

  private:
    GtkEditable* m_editable;
};

}  // namespace heightconv::dialogkit
