/*
 * Passes bytes through unchanged both ways, since paths here are natively narrow.
 */
#include "heightconv/convert/narrow_path.h"

namespace heightconv {

std::filesystem::path PathFromNarrow(const std::string& narrow) { return narrow; }

std::string NarrowFromPath(const std::filesystem::path& path) { return path.native(); }

}  // namespace heightconv
