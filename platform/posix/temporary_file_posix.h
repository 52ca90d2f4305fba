// The POSIX half of replacement_file.h: temporaries of the run's own, and
// the one step that puts a complete one in place of its target.
#pragma once

#include <sys/stat.h>

#include "platform/file_services.h"

namespace platform {

// FileServices::CreateTemporary, DiscardTemporary, Replace and RemoveHeld;
// each leaves its reason in errno form through the FileError it gives (None
// on success).
FileError CreatePosixTemporary(const char* target, ReplaceTarget kind, TemporaryFile* temporary);
FileError DiscardPosixTemporary(TemporaryFile* temporary);
FileError ReplaceWithPosixTemporary(TemporaryFile* temporary, const char* target,
                                    ReplaceTarget kind, Handle hold);
FileError RemovePosixHeld(const char* target, Handle hold);

// Removes the name `path` only while it refers to the file `expected` (its
// lstat: device and inode). The name is first renamed aside, to a fresh name
// of the temporary form that no other program knows, so that what is tested
// is what is removed; a file another program put at `path` just before goes
// back to it (or, should yet another file have taken the name meanwhile,
// stays aside under that fresh name, never removed). Gives 0 when removed,
// EWOULDBLOCK when the name holds another file, ENOENT when it is gone, or
// the errno of the refusal.
int RemoveNameIfStill(const char* path, const struct stat& expected);
// The same for `path` relative to `at`, a directory's handle or AT_FDCWD;
// the fresh name is then an entry of that directory.
int RemoveNameIfStillAt(int at, const char* path, const struct stat& expected);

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
