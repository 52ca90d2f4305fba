// The program's settings on Windows: values under the current user's
// registry key Software\<program>\<section>.
#pragma once

#include <string>

namespace heightconv::dialogkit {

// The program's key name: `app`, or when empty the program file's name
// without its extension.
std::string ProfileKeyName(const std::string& app);

// False for a missing value, or one that is no string of sensible size.
bool ReadRegistryString(const std::string& app, const std::string& section,
                        const std::string& entry, std::string& value);
bool WriteRegistryString(const std::string& app, const std::string& section,
                         const std::string& entry, const std::string& value);

}  // namespace heightconv::dialogkit
