/*
 * Passes names through byte for byte, since a POSIX path already holds narrow characters.
 */
#include "datafile/archive_pack_names.h"

namespace datafile {

bool NarrowEntryName(const std::filesystem::path& name, std::string* narrow) {
    *narrow = name.native();
    return true;
}

std::filesystem::path NativeFromNarrow(const char* narrow) { return std::filesystem::path(narrow); }

}  // namespace datafile
