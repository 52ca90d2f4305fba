/*
 * Lists the states of the whole tree that a power cut may leave after a prefix of the recorded
 * events. CrashStatesAfter splits the directory changes into those a later directory flush made
 * certain and those still open, and tries every subset of the open ones. For each subset, Apply
 * builds the names, Reachable drops files whose directories are lost, and ContentsOf gives the
 * contents each remaining file may have, which are then combined across files. WalkCrashStates
 * does this for every prefix and hands each state to the caller's check. Equal states are not
 * merged, since each carries its own account of how it came about.
 */
#include "heightconv/system/testing/crash_states.h"

#include <algorithm>

namespace heightconv::system::testing {
namespace {

// More unflushed directory changes than this at one instant would make
// 2^n states; no run the walks make comes near it.
constexpr std::size_t kMostUnflushedChanges = 16;

bool ChangesNames(CrashEventKind kind) {
    return kind == CrashEventKind::Link || kind == CrashEventKind::Place ||
           kind == CrashEventKind::Rename || kind == CrashEventKind::Unlink ||
           kind == CrashEventKind::MakeDirectory;
}

bool Touches(const CrashEvent& change, const std::string& directory) {
    if (DirectoryOfName(change.path) == directory) return true;
    // A rename changes two directories, and a flush of either one is taken to settle the whole
    // rename.
    return change.kind == CrashEventKind::Rename && DirectoryOfName(change.from) == directory;
}

struct Names {
    std::map<std::string, int> files;
    std::set<std::string> directories;
};

// The changes before this one may have been left out of the subset, so each case has to cope with
// names that are not there.
void Apply(const CrashEvent& change, Names* names) {
    switch (change.kind) {
        case CrashEventKind::Link:
            // emplace leaves a name that already exists as it is, whereas Place below takes the
            // name over.
            names->files.emplace(change.path, change.file);
            break;
        case CrashEventKind::Place:
            names->files[change.path] = change.file;
            break;
        case CrashEventKind::Rename: {
            auto found = names->files.find(change.from);
            // The change that made the source name may be lost in this subset; the rename then has
            // nothing to move.
            if (found == names->files.end()) break;
            int file = found->second;
            names->files.erase(found);
            names->files[change.path] = file;
            break;
        }
        case CrashEventKind::Unlink:
            names->files.erase(change.path);
            break;
        case CrashEventKind::MakeDirectory:
            names->directories.insert(change.path);
            break;
        default:
            break;
    }
}

// Every directory above the name must exist: "a/b/c" needs both "a/b" and "a". The working
// directory, the empty string, ends the loop and needs no entry.
bool Reachable(const std::string& name, const std::set<std::string>& directories) {
    for (std::string directory = DirectoryOfName(name); !directory.empty();
         directory = DirectoryOfName(directory)) {
        if (!directories.count(directory)) return false;
    }
    return true;
}

void WriteAt(std::string* content, std::uint64_t offset, const std::string& bytes) {
    // Grown with zeros first, since replace needs an offset within the string; a gap before the
    // offset reads as zeros.
    if (content->size() < offset + bytes.size()) content->resize(offset + bytes.size(), '\0');
    content->replace(offset, bytes.size(), bytes);
}

// What a file may hold after the cut: each entry one possibility.
struct Possibility {
    std::string content;
    std::string how;
};

// Gives the flushed content, then the content after each further unflushed write in order, then
// the one with all unflushed writes zeroed. Two unflushed writes give four possibilities: none,
// the first, both, both zeroed. The prefix must not exceed the number of events, which
// CrashStatesAfter sees to.
std::vector<Possibility> ContentsOf(const CrashRecord& record, int file, std::size_t prefix) {
    std::string durable = record.contents[static_cast<std::size_t>(file)];
    std::vector<const CrashEvent*> unflushed;
    for (std::size_t at = 0; at < prefix; ++at) {
        const CrashEvent& event = record.events[at];
        if (event.file != file) continue;
        if (event.kind == CrashEventKind::Write) unflushed.push_back(&event);
        if (event.kind == CrashEventKind::Flush) {
            // Written in recorded order, so that where two writes overlap the later one shows.
            for (const CrashEvent* write : unflushed)
                WriteAt(&durable, write->offset, write->bytes);
            unflushed.clear();
        }
    }
    std::vector<Possibility> possible{{durable, "no unflushed write"}};
    std::string kept = durable;
    std::string zeroed = durable;
    for (std::size_t count = 0; count < unflushed.size(); ++count) {
        WriteAt(&kept, unflushed[count]->offset, unflushed[count]->bytes);
        // Zeros of the same length at the same offset: the file grows as it would with the data,
        // but the data itself is missing.
        WriteAt(&zeroed, unflushed[count]->offset,
                std::string(unflushed[count]->bytes.size(), '\0'));
        possible.push_back({kept, std::to_string(count + 1) + " of " +
                                      std::to_string(unflushed.size()) + " unflushed writes"});
    }
    if (!unflushed.empty()) possible.push_back({zeroed, "unflushed writes zeroed"});
    return possible;
}

}  // namespace

// "out/a.bin" gives "out", and a name without a slash gives the empty string, the working
// directory.
std::string DirectoryOfName(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

CrashWalkCounts WalkCrashStates(
    const CrashRecord& record,
    const std::function<void(const CrashState& state, std::size_t prefix, bool complete)>& check) {
    CrashWalkCounts counts;
    for (std::size_t prefix = 0; prefix <= record.events.size(); ++prefix) {
        ++counts.prefixes;
        for (const CrashState& state : CrashStatesAfter(record, prefix)) {
            ++counts.states;
            // The last argument is true only for the cut after the last event, where a check can
            // demand the finished result.
            check(state, prefix, prefix == record.events.size());
        }
    }
    return counts;
}

// A missing file can be told from an empty one only if `absent` is not itself empty.
std::string ContentIn(const CrashState& state, const std::string& name, const std::string& absent) {
    auto found = state.files.find(name);
    return found == state.files.end() ? absent : found->second;
}

std::vector<CrashState> CrashStatesAfter(const CrashRecord& record, std::size_t prefix) {
    prefix = std::min(prefix, record.events.size());
    // Which directory changes a later directory flush put on the disk.
    std::vector<std::size_t> changes;
    std::vector<bool> forced;
    for (std::size_t at = 0; at < prefix; ++at) {
        if (!ChangesNames(record.events[at].kind)) continue;
        // Only a flush after the change and before the cut counts: a change at event 3 with its
        // directory flushed at event 5 is still open for prefix 5 and settled for prefix 6.
        bool flushed = false;
        for (std::size_t later = at + 1; later < prefix && !flushed; ++later) {
            const CrashEvent& flush = record.events[later];
            flushed = flush.kind == CrashEventKind::FlushDirectory &&
                      Touches(record.events[at], flush.path);
        }
        changes.push_back(at);
        forced.push_back(flushed);
    }
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!forced[i]) open.push_back(i);
    }
    // Changes past the limit keep the false they have in `forced`, so they count as lost in every
    // state; 16 open changes make 65,536 subsets.
    if (open.size() > kMostUnflushedChanges) open.resize(kMostUnflushedChanges);

    std::vector<CrashState> states;
    // Each bit decides one open change. With none open, the loop runs once, with just the settled
    // changes.
    for (std::uint32_t mask = 0; mask < (1u << open.size()); ++mask) {
        std::vector<bool> kept = forced;
        std::string how = "names:";
        for (std::size_t bit = 0; bit < open.size(); ++bit) {
            bool keep = (mask >> bit) & 1u;
            kept[open[bit]] = keep;
            // A mark of "+3 -7" says that the change at event 3 survived and the one at event 7
            // was lost.
            how += keep ? " +" : " -";
            how += std::to_string(changes[open[bit]]);
        }
        Names names{record.names, record.directories};
        // Survivors are applied in recorded order, whatever their bits, because a later change to
        // a name must win over an earlier one.
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (kept[i]) Apply(record.events[changes[i]], &names);
        }
        // Each file reachable by a name, with each of its possible contents.
        std::vector<CrashState> partial{{{}, names.directories, how}};
        // Keyed by file number, so two names for one file do not double its possibilities.
        std::map<int, std::vector<Possibility>> contents;
        for (const auto& [name, file] : names.files) {
            if (!Reachable(name, names.directories)) continue;
            if (!contents.count(file)) contents[file] = ContentsOf(record, file, prefix);
        }
        // Each file multiplies the states so far: one with 3 possibilities and one with 2 turn the
        // single starting state into 6. With no reachable file that one state remains, holding
        // only directories.
        for (const auto& [file, possible] : contents) {
            std::vector<CrashState> grown;
            for (const CrashState& state : partial) {
                for (const Possibility& one : possible) {
                    CrashState next = state;
                    // Every reachable name of the file gets the same content, so a state never
                    // shows one file with two contents.
                    for (const auto& [name, at] : names.files) {
                        if (at == file && Reachable(name, names.directories)) {
                            next.files[name] = one.content;
                        }
                    }
                    next.how += "; file " + std::to_string(file) + ": " + one.how;
                    grown.push_back(std::move(next));
                }
            }
            partial = std::move(grown);
        }
        states.insert(states.end(), partial.begin(), partial.end());
    }
    return states;
}

}  // namespace heightconv::system::testing
