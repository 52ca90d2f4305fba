// The POSIX half of replacement_file.h: temporaries of the run's own, and
// the one step that puts a complete one in place of its target.
#pragma once

#include <sys/stat.h>

#include "heightconv/system/file_services.h"

namespace heightconv::system {

// FileServices::CreateTemporary, DiscardTemporary and Replace; each leaves
// its reason in errno form through the FileError it gives (None on success).
FileError CreatePosixTemporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary);
FileError DiscardPosixTemporary(TemporaryFile* temporary);
FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* target,
                                    ReplaceTarget kind, Handle hold);

// Removes the name `path` only while it refers to the file `expected` (its
// lstat: device and inode). The name is first renamed aside, to a fresh name
// of the temporary form that no other program knows, so that what is tested
// is what is removed; a file another program put at `path` just before goes
// back to it (or, should yet another file have taken the name meanwhile,
// stays aside under that fresh name, never removed). Gives 0 when removed,
// EWOULDBLOCK when the name holds another file, ENOENT when it is gone, or
// the errno of the refusal.
int RemoveNameIfStill(const char* path, const struct stat& expected);

// Tests only: makes CreatePosixTemporary use named temporaries, as on a file
// system without O_TMPFILE.
void UseNamedTemporariesOnly(bool namedOnly);

}  // namespace heightconv::system
