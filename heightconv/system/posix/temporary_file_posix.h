// The POSIX half of replacement_file.h: temporaries of the run's own, and
// the one step that puts a complete one in place of its target.
#pragma once

#include "heightconv/system/file_services.h"

namespace heightconv::system {

// FileServices::CreateTemporary, DiscardTemporary and Replace; each leaves
// its reason in errno form through the FileError it gives (None on success).
FileError CreatePosixTemporary(const char* target, TemporaryFile* temporary);
FileError DiscardPosixTemporary(TemporaryFile* temporary);
FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* target,
                                    ReplaceTarget kind, Handle hold);

// Tests only: makes CreatePosixTemporary use named temporaries, as on a file
// system without O_TMPFILE.
void UseNamedTemporariesOnly(bool namedOnly);

}  // namespace heightconv::system
