// The program's settings on Linux: one key file per program under the user's
// configuration folder, $XDG_CONFIG_HOME/<program>/settings.ini (when that
// is unset or relative, ~/.config instead).
#pragma once

#include <string>

namespace heightconv::dialogkit {

// The key file of program `app`; an empty `app` means the running program.
std::string ProfilePath(const std::string& app);

// False when the file, the section or the entry is missing, or the file is no
// small readable key file.
bool ReadKeyFileString(const std::string& app, const std::string& section, const std::string& entry,
                       std::string& value);

// False, leaving the file as it was, when it exists but cannot be read as a
// key file (it stays the user's), or when the value is no UTF-8 text.
bool WriteKeyFileString(const std::string& app, const std::string& section,
                        const std::string& entry, const std::string& value);

}  // namespace heightconv::dialogkit
