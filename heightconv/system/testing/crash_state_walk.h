// Crash-state walks (mirror of the platform's): for every prefix of what a
// run did on the disk (CrashRecordingFileServices' events), the states a
// power cut at that moment may leave, in the model that ordinary POSIX file
// systems give:
//   * a file's writes since its last flush are on the disk, or lost (its
//     flushed content stays), or their bytes read back as zeros;
//   * a name given since its folder's last flush is on the disk or lost,
//     each independently of the others (any subset of them, in their order);
//   * a flush of a file keeps its content and attributes, not its name; a
//     flush of a folder keeps the names given in it before the flush.
// A writer keeps its promise when every state of its file is the old file
// (or no file, where there was none) or the complete new one, and when,
// after it reported success, every state of the whole record is the new one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "heightconv/system/testing/crash_recording_file_services.h"

namespace heightconv::system::testing {

// What `name` may hold after a power cut that follows the first `prefix`
// events (std::nullopt: no file there), each state once.
std::vector<std::optional<std::string>> CrashStatesOf(const CrashRecordingFileServices& files,
                                                      const std::string& name, std::size_t prefix);

struct CrashWalkTally {
    int prefixes = 0;  // cut points: before the first event up to after the last
    int states = 0;
    int old = 0;              // the old file, or no file where there was none
    int fresh = 0;            // the complete new file
    int broken = 0;           // anything else, or not the new file after a success
    std::string firstBroken;  // where the first broken state came from
};

// Walks every prefix of the record for `name`: `old` is what was there
// (std::nullopt: nothing), `fresh` what the run wrote, `succeeded` whether
// it said so.
CrashWalkTally WalkCrashStates(const CrashRecordingFileServices& files, const std::string& name,
                               const std::optional<std::string>& old, const std::string& fresh,
                               bool succeeded);

}  // namespace heightconv::system::testing
