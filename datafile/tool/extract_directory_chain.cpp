/*
 * Keeps a stack of open directories from the extraction root down to the one last reached, so that
 * each is opened or made relative to the handle above it and not by its full path. Reach moves the
 * stack to another directory; Finish empties it and must come last, as only it flushes the root. A
 * changed directory is flushed when it leaves the stack.
 */
#include "datafile/tool/extract_directory_chain.h"

#include <cstdio>

namespace datafile::tool {

using platform::Files;

// Only the first `count` components are used. With A/B/C open and A/D wanted, `keep` stops at 1: C
// and B are left, A stays open and D is opened in it.
bool DirectoryChain::Reach(const std::vector<std::string>& components, std::size_t count) {
    std::size_t keep = 0;
    while (keep < open_.size() && keep < count && open_[keep].name == components[keep]) {
        ++keep;
    }
    if (!LeaveFrom(keep)) return false;
    for (std::size_t i = keep; i < count; ++i) {
        if (!OpenOrMake(components[i], PathOf(components, i + 1))) return false;
    }
    return true;
}

bool DirectoryChain::Finish() {
    if (!LeaveFrom(0)) return false;
    // The root is not on the stack, so it has a flag of its own, cleared first so that a second
    // call does not flush again.
    if (rootChanged_) {
        rootChanged_ = false;
        return FlushDirectory(rootHandle_, root_);
    }
    return true;
}

bool DirectoryChain::LeaveFrom(std::size_t keep) {
    bool ok = true;
    while (open_.size() > keep) {
        Open& last = open_.back();
        // After one failed flush the rest are skipped, but the loop still pops them all. The path
        // is built before the pops because it reads openPath_, which must stay as long as open_.
        if (last.changed && ok)
            ok = FlushDirectory(last.handle.Get(), PathOf(openPath_, open_.size()));
        open_.pop_back();
        openPath_.pop_back();
    }
    return ok;
}

bool DirectoryChain::FlushDirectory(platform::Handle handle, const std::string& path) {
    if (Files().Flush(handle)) return true;
    std::fprintf(stderr, "datafile extract: '%s' cannot be flushed to the disk: %s\n", path.c_str(),
                 platform::DescribeError(Files().LastError()));
    return false;
}

std::string DirectoryChain::PathOf(const std::vector<std::string>& components,
                                   std::size_t count) const {
    std::string path = root_;
    for (std::size_t i = 0; i < count; ++i) path += "/" + components[i];
    return path;
}

bool DirectoryChain::OpenOrMake(const std::string& name, const std::string& path) {
    platform::EntryStatus status;
    platform::Handle handle = 0;
    bool opened = Files().OpenAt(Innermost(), name.c_str(), false, &handle, &status);
    if (!opened && Files().LastError() == platform::FileError::NotFound) {
        if (!Files().MakeDirectoryAt(Innermost(), name.c_str())) {
            std::fprintf(stderr, "datafile extract: '%s' cannot be made: %s\n", path.c_str(),
                         platform::DescribeError(Files().LastError()));
            return false;
        }
        // Called before the new directory is pushed, while its parent is still the innermost.
        Changed();
        // The directory just made is opened and checked like one that was there before, as another
        // program may have replaced it meanwhile.
        opened = Files().OpenAt(Innermost(), name.c_str(), false, &handle, &status);
    }
    if (!opened) {
        std::fprintf(stderr, "datafile extract: '%s' cannot be opened: %s\n", path.c_str(),
                     platform::DescribeError(Files().LastError()));
        return false;
    }
    Open entry{name, {}, false};
    if (status.opened) entry.handle.Reset(handle);
    // OpenAt can succeed without opening anything: that is how it reports a symbolic link, and
    // there is then no handle to keep.
    if (!status.opened) {
        std::fprintf(stderr,
                     "datafile extract: '%s' is a symbolic link: nothing is written through "
                     "it\n",
                     path.c_str());
        return false;
    }
    if (status.kind != platform::EntryKind::Directory) {
        std::fprintf(stderr, "datafile extract: '%s' exists and is not a directory\n",
                     path.c_str());
        return false;
    }
    // Pushed only after both checks, so a refused entry never becomes the directory that later
    // names are opened in.
    open_.push_back(std::move(entry));
    openPath_.push_back(name);
    return true;
}

}  // namespace datafile::tool
