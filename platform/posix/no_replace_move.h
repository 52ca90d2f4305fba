// Moving a regular file that the caller holds locked to a new name, without
// ever replacing what is at that name, and without removing or moving any
// file but the held one: another program may put a newer file at either name
// at any moment, and a step that acts by name checks the name's identity
// against the held file after it has acted.
#pragma once

#include <sys/stat.h>

#include <cstddef>

namespace platform {

enum class HeldMoveOutcome {
    Moved,      // the held file is at `to` and no longer at `from`
    NameMoved,  // `from` no longer refers to the held file; nothing was moved
    Failed,     // nothing was moved; the errno is in `error`
};

struct HeldMoveResult {
    HeldMoveOutcome outcome;
    int error = 0;
};

// `fd` is an open descriptor of the regular file whose lstat() is `held`,
// found at `from`. Across file systems the file is copied (see
// cross_device_copy.h) and appears at `to` only when complete.
HeldMoveResult MoveHeldFile(int fd, const struct stat& held, const char* from, const char* to);

// Renames the file at `from`, a name of our own, to `to` without replacing
// anything there; gives 0 or an errno.
int PlaceWithoutReplacing(const char* from, const char* to);

// `leaf` in the directory of `name` (its text up to the last '/'; "./" when
// it has none) into `out`, `room` bytes. False when it does not fit.
bool NameBeside(const char* name, const char* leaf, char* out, std::size_t room);

bool SameFile(const struct stat& a, const struct stat& b);

// Whether `name` itself (not what a link leads to) is the file `held`.
bool NameRefersTo(const char* name, const struct stat& held);

}  // namespace platform
