// Mnemonic markers as GTK writes them.
#pragma once

#include <string>

namespace heightconv::dialogkit {

// "&About" as GTK writes mnemonics: "_About"; "&&" is a literal '&'.
std::string ToGtkMnemonic(const std::string& text);

}  // namespace heightconv::dialogkit
