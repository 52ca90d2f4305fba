// The Windows half of replacement_file.h: a fresh name created exclusively,
// opened without sharing and marked for deletion while the run lives, so that
// the system removes it whenever the run ends before it is put in place.
#pragma once

#include "platform/file_services.h"

namespace platform {

FileError CreateWin32Temporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary);
FileError DiscardWin32Temporary(TemporaryFile* temporary);
FileError ReplaceWithWin32Temporary(TemporaryFile* temporary, const char* target,
                                    ReplaceTarget kind, Handle hold);
// FileServices::RemoveHeld: the file is deleted through the held handle.
FileError RemoveWin32Held(Handle hold);

}  // namespace platform
