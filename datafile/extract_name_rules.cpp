#include "datafile/extract_name_rules.h"

#include <cstring>

namespace datafile {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, alone or before a dot.
bool IsWindowsDeviceName(const char* name, std::size_t length) {
    std::size_t stem = 0;
    while (stem < length && name[stem] != '.') ++stem;
    char upper[5] = {};
    if (stem < 3 || stem > 4) return false;
    for (std::size_t i = 0; i < stem; ++i) upper[i] = Upper(name[i]);
    if (stem == 3) {
        return std::strcmp(upper, "CON") == 0 || std::strcmp(upper, "PRN") == 0 ||
               std::strcmp(upper, "AUX") == 0 || std::strcmp(upper, "NUL") == 0;
    }
    bool numbered = upper[3] >= '1' && upper[3] <= '9';
    return numbered && (std::strncmp(upper, "COM", 3) == 0 || std::strncmp(upper, "LPT", 3) == 0);
}

}  // namespace

bool IsExtractableName(const char* name, std::size_t length, NameRules rules) {
    if (length == 0) return false;
    bool onlyDots = true;
    for (std::size_t i = 0; i < length; ++i) {
        char c = name[i];
        if (c == '\0' || c == '/' || c == '\\' || c == ':') return false;
        if (c != '.') onlyDots = false;
    }
    if (onlyDots && length <= 2) return false;
    if (rules == NameRules::Windows) {
        // Windows drops trailing dots and spaces, so "..." and ".. " would
        // become ".." and "a." would become "a"; control characters and
        // these are no names it can hold.
        char last = name[length - 1];
        if (last == '.' || last == ' ') return false;
        for (std::size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(name[i]);
            if (c < 0x20 || std::strchr("<>\"|?*", static_cast<char>(c)) != nullptr) return false;
        }
        if (IsWindowsDeviceName(name, length)) return false;
    }
    return true;
}

const char* StoredNameProblem(const char* name, std::size_t length, NameRules rules) {
    if (!IsExtractableName(name, length, rules)) return "is no name a file can safely have here";
    for (std::size_t i = 0; i < length; ++i) {
        if (name[i] >= 'a' && name[i] <= 'z') {
            return "has a lower-case letter in its name, which no lookup finds";
        }
    }
    return nullptr;
}

}  // namespace datafile
