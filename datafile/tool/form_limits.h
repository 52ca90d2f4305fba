// The largest content a file of each form can hold, known before any of it is
// written: a size past it is refused up front instead of failing, or being
// stored in another form, at the write-back.
#pragma once

#include <cstdint>

#include "datafile/archive_pack_tree.h"

namespace datafile::tool {

struct FormLimit {
    std::uint32_t largest;  // bytes of content
    const char* form;       // "file", "scrambled file", "compressed file"
};

// For the open flags DF_SCRAMBLED and DF_COMPRESSED of a put. A scrambled
// envelope must also stay below 2 GiB, which only its compression tells.
FormLimit LimitOfForm(std::uint32_t flags);

// The first file of a collected pack tree whose content passes the limit of
// its form under the archive flags `flags`, or null.
const PackEntry* FirstPastLimitOfForm(const PackEntry& root, std::uint32_t flags);

}  // namespace datafile::tool
