/*
 * Works out what a single name may hold after a power cut at each point of a recorded run, and
 * sorts the outcomes into old, fresh and broken. WalkCrashStates asks CrashStatesOf about every
 * prefix of the events. That replays the prefix into a DiskView, finds the files the name may lead
 * to, and pairs each with the contents the cut may leave in it. Each prefix is replayed from the
 * start, so no state passes from one cut point to the next.
 */
#include "heightconv/system/testing/crash_state_walk.h"

#include <algorithm>
#include <map>
#include <utility>

namespace heightconv::system::testing {
namespace {

struct Range {
    std::size_t offset;
    std::size_t length;
};

// The disk's view after some events: what is flushed, and what is not yet.
struct DiskView {
    std::map<int, std::string> current;
    std::map<int, std::string> flushed;
    // Where a file has no ranges here, its current content is the only one a cut can leave.
    std::map<int, std::vector<Range>> unflushedWrites;
    std::map<std::string, int> flushedNames;
    std::vector<std::pair<std::string, int>> unflushedNames;  // in their order
};

// The starting contents and names count as flushed. A prefix beyond the last event stops at the
// last event.
DiskView Replay(const CrashRecordingFileServices& files, std::size_t prefix) {
    DiskView view;
    view.current = files.InitialContents();
    view.flushed = files.InitialContents();
    view.flushedNames = files.InitialNames();
    const std::vector<CrashEvent>& events = files.Events();
    for (std::size_t at = 0; at < prefix && at < events.size(); ++at) {
        const CrashEvent& event = events[at];
        switch (event.kind) {
            case CrashEvent::Kind::Write: {
                std::string& content = view.current[event.file];
                const std::size_t end = event.offset + event.bytes.size();
                // The content must reach the end of the write first, as replace needs an offset
                // within the string. A 3-byte write at offset 6 of a 4-byte file grows it to 9,
                // with zeros at 4 and 5.
                if (content.size() < end) content.resize(end, '\0');
                content.replace(event.offset, event.bytes.size(), event.bytes);
                view.unflushedWrites[event.file].push_back({event.offset, event.bytes.size()});
                break;
            }
            case CrashEvent::Kind::FlushFile:
                // Settles the content only; a name given to the file stays pending until its
                // folder is flushed.
                view.flushed[event.file] = view.current[event.file];
                view.unflushedWrites[event.file].clear();
                break;
            case CrashEvent::Kind::Bind:
                view.unflushedNames.emplace_back(event.name, event.file);
                break;
            case CrashEvent::Kind::FlushFolder: {
                auto& pending = view.unflushedNames;
                // Applied in order, so the last file given to a name wins. The entries are removed
                // in a second pass because this loop walks the same vector; names in other folders
                // stay pending.
                for (const auto& [name, file] : pending) {
                    if (CrashFolderOf(name) == event.name) view.flushedNames[name] = file;
                }
                pending.erase(std::remove_if(pending.begin(), pending.end(),
                                             [&](const auto& bound) {
                                                 return CrashFolderOf(bound.first) == event.name;
                                             }),
                              pending.end());
                break;
            }
        }
    }
    return view;
}

// The contents a cut may leave of `file`: its flushed content, or the
// current one, or the current one with its unflushed writes zeroed.
std::vector<std::string> ContentsAfterCut(const DiskView& view, int file) {
    const auto current = view.current.find(file);
    // A file that was named but never written has no entry and counts as empty.
    const std::string now = current == view.current.end() ? std::string() : current->second;
    const auto writes = view.unflushedWrites.find(file);
    if (writes == view.unflushedWrites.end() || writes->second.empty()) return {now};
    const auto flushed = view.flushed.find(file);
    std::string zeroed = now;
    for (const Range& range : writes->second) {
        // Each range lies inside the string, because Replay grew the content for every write and
        // never shortens it.
        std::fill_n(zeroed.begin() + static_cast<std::ptrdiff_t>(range.offset), range.length, '\0');
    }
    return {flushed == view.flushed.end() ? std::string() : flushed->second, now, zeroed};
}

}  // namespace

std::vector<std::optional<std::string>> CrashStatesOf(const CrashRecordingFileServices& files,
                                                      const std::string& name, std::size_t prefix) {
    const DiskView view = Replay(files, prefix);
    // Only the unflushed names given to `name` decide what it leads to.
    std::vector<int> candidates;
    for (const auto& [bound, file] : view.unflushedNames) {
        if (bound == name) candidates.push_back(file);
    }
    std::vector<std::optional<int>> leadsTo;
    const auto flushed = view.flushedNames.find(name);
    // The flushed name stands for the case that none of the pending ones survived; std::nullopt
    // means that there is no such name.
    leadsTo.push_back(flushed == view.flushedNames.end() ? std::nullopt
                                                         : std::optional<int>(flushed->second));
    // Any subset of them survives; the last that does is the one the name
    // leads to, so each candidate stands for the subsets it ends.
    for (int file : candidates) leadsTo.emplace_back(file);
    std::vector<std::optional<std::string>> states;
    for (const std::optional<int>& file : leadsTo) {
        if (!file) {
            states.emplace_back(std::nullopt);
            continue;
        }
        for (std::string& content : ContentsAfterCut(view, *file)) states.emplace_back(content);
    }
    // Different files or cuts can give the same content. Sorting puts equal states side by side,
    // which unique needs to drop the repeats, so the tally counts distinct states.
    std::sort(states.begin(), states.end());
    states.erase(std::unique(states.begin(), states.end()), states.end());
    return states;
}

CrashWalkTally WalkCrashStates(const CrashRecordingFileServices& files, const std::string& name,
                               const std::optional<std::string>& old, const std::string& fresh,
                               bool succeeded) {
    CrashWalkTally tally;
    const std::size_t events = files.Events().size();
    // The bound is inclusive: 3 events have 4 cut points, from before the first to after the last.
    for (std::size_t prefix = 0; prefix <= events; ++prefix) {
        ++tally.prefixes;
        const bool whole = prefix == events;
        for (const std::optional<std::string>& state : CrashStatesOf(files, name, prefix)) {
            ++tally.states;
            const bool isFresh = state && *state == fresh;
            // Two empty optionals compare equal, so a missing file counts as old where there was
            // none before.
            const bool isOld = state == old;
            if (isFresh) ++tally.fresh;
            // When old and fresh contents are the same, the state counts as fresh alone.
            if (isOld && !isFresh) ++tally.old;
            // After a reported success the old file is broken too, but only at the last cut point.
            // Such a state is counted under both old and broken, so the three counts can add up to
            // more than states.
            const bool broken = (!isFresh && !isOld) || (whole && succeeded && !isFresh);
            if (!broken) continue;
            // Only the first broken state is described; later ones just raise the count.
            if (++tally.broken == 1) {
                const std::string what =
                    isOld   ? (state ? "the old file" : "no file")
                    : state ? std::to_string(state->size()) + " bytes, neither old nor new"
                            : "no file where the old one was";
                tally.firstBroken = "after " + std::to_string(prefix) + " of " +
                                    std::to_string(events) + " events: " + what;
                if (whole && succeeded) tally.firstBroken += ", after a reported success";
            }
        }
    }
    return tally;
}

}  // namespace heightconv::system::testing
