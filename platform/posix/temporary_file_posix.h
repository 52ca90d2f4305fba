// The POSIX half of replacement_file.h: temporaries of the run's own, and
// the one step that puts a complete one in place of its target.
#pragma once

#include "platform/file_services.h"

namespace platform {

// FileServices::CreateTemporary, DiscardTemporary and Replace; each leaves
// its reason in errno form through the FileError it gives (None on success).
FileError CreatePosixTemporary(const char* target, TemporaryFile* temporary);
FileError DiscardPosixTemporary(TemporaryFile* temporary);
FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* target,
                                    ReplaceTarget kind, Handle hold);

// CreateTemporaryAt and ReplaceAt: the temporary in the open `directory`,
// which is swept for dead runs' leftovers once per directory and run; and
// put at the entry `name` of it. The temporary is flushed to the disk before
// it takes the name.
FileError CreatePosixTemporaryAt(int directory, TemporaryFile* temporary);
FileError ReplaceWithPosixTemporaryAt(TemporaryFile* temporary, int directory, const char* name,
                                      ReplaceTarget kind, Handle hold);

// Tests only: forgets which directories CreatePosixTemporaryAt swept, so
// that the next temporary in each sweeps it again.
void ForgetSweptDirectories();

// Tests only: makes CreatePosixTemporary use named temporaries, as on a file
// system without O_TMPFILE.
void UseNamedTemporariesOnly(bool namedOnly);

}  // namespace platform
