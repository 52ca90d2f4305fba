// Moving a file to another volume. MoveFileA copies across volumes straight
// into the target's name, so a copy cut short by a kill or a crash is left
// there under the name, and a later reader takes it for the whole file.
// Here the copy is written under a temporary name of its own beside the
// target and takes the target's name, never replacing, only when complete;
// the source, held all along so that no newer file can take its name, goes
// last.
#pragma once

namespace platform {

// Gives ERROR_SUCCESS or the Win32 error of the failure; after a failure the
// source is where it was and nothing is left under the target's name.
unsigned long MoveAcrossVolumes(const char* from, const char* to);

}  // namespace platform
