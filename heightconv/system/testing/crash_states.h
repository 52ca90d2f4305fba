// The states a power cut may leave on the disk, computed from a record of
// what a run asked of the file services (see crash_recording_file_services.h),
// in the manner of the crash-test file systems and crash-consistency checkers.
//
// The model is the POSIX one, as weak as the platforms allow:
//   * Data written to a file is on the disk only after a flush of that file
//     (Flush, or Replace's own flush of the temporary). Until then a power cut
//     may keep none of the writes since the last flush, the first few of
//     them in order, all of them, or the file's new size with zeros where the
//     unflushed bytes were.
//   * A change of a directory entry (a new name, a replacing rename, a move,
//     a removal, a new directory) is atomic, and on the disk only after a
//     flush of a directory it touches (FlushEntry, or Flush of an open
//     directory). Until then a power cut may keep any subset of the unflushed
//     changes, applied in their order, whatever their directories.
//   * A name in a directory that the cut lost is lost with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace heightconv::system::testing {

enum class CrashEventKind {
    Write,           // `bytes` at `offset` of `file`
    Flush,           // `file`'s data on the disk
    Link,            // `file` gets the new name `path`
    Place,           // `file` takes the name `path`, replacing what had it
    Rename,          // what `from` names takes the name `path`
    Unlink,          // the name `path` goes
    MakeDirectory,   // the directory `path` appears
    FlushDirectory,  // the entries of the directory `path` ("" for the top) on the disk
};

struct CrashEvent {
    CrashEventKind kind;
    int file = -1;
    std::string path;
    std::string from;
    std::uint64_t offset = 0;
    std::string bytes;
};

// Names relative to the top of the recorded tree, '/' between components.
struct CrashState {
    std::map<std::string, std::string> files;  // name -> content
    std::set<std::string> directories;
    std::string how;  // which unflushed changes and writes it kept, for messages
};

// What was on the disk when the record began, and what the run did since.
// Files are numbered: those of the start first, then each one the run made.
struct CrashRecord {
    std::map<std::string, int> names;  // the start's names -> file
    std::set<std::string> directories;
    std::vector<std::string> contents;  // each file's content at the start ("" when made)
    std::vector<CrashEvent> events;
};

// Every state a power cut after the first `prefix` events may leave.
std::vector<CrashState> CrashStatesAfter(const CrashRecord& record, std::size_t prefix);

struct CrashWalkCounts {
    std::size_t prefixes = 0;  // instants of the cut: before each event, and after the last
    std::size_t states = 0;    // states checked, over all instants
};

// Calls `check` on every state of every prefix of the record; `complete` is
// true for the cut after the run's last event.
CrashWalkCounts WalkCrashStates(
    const CrashRecord& record,
    const std::function<void(const CrashState& state, std::size_t prefix, bool complete)>& check);

// What `name` holds in `state`, or `absent` when it has no such file.
std::string ContentIn(const CrashState& state, const std::string& name, const std::string& absent);

// The directory part of a recorded name; "" for a name at the top.
std::string DirectoryOfName(const std::string& name);

}  // namespace heightconv::system::testing
