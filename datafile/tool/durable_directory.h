// Until the platform's flush primitives arrive (issue 29): puts the entries
// of an open directory on the disk.
#pragma once

#include "platform/file_services.h"

namespace datafile::tool {

bool FlushOpenDirectory(platform::Handle directory);
// Puts the entry `path` (its creation) on the disk: flushes its directory.
bool FlushEntryOf(const char* path);

}  // namespace datafile::tool
