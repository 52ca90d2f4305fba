// The ORLIVAN program's resources, generated at build time from
// orlivan_resources.json and orlivan_icon.txt.
#pragma once

#include "heightconv/dialogkit/resource_table.h"

namespace heightconv {

const dialogkit::ResourceTable& OrlivanResources();

}  // namespace heightconv
