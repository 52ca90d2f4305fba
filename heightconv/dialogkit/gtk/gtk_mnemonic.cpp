/*
 * Rewrites '&' mnemonic markers as GTK underscores in a single pass.
 */
#include "heightconv/dialogkit/gtk/gtk_mnemonic.h"

namespace heightconv::dialogkit {

std::string ToGtkMnemonic(const std::string& text) {
    std::string out;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // "&A_b && c" becomes "_A__b & c": the pair is consumed together, and literal
            // underscores are doubled so GTK does not read them as markers.
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace heightconv::dialogkit
