// The directories that extract writes into, from DIR down, each opened
// relative to the one above it and never through a symbolic link, so that a
// file is written only where the checked chain of directories leads: every
// directory is made (MakeDirectoryAt) and every file created (see
// extracted_file_output.h) through the handle of the directory checked
// last, never through a path.
//
// Durability: a directory in which something was made is flushed to the
// disk once, when the run leaves it (the archive's order visits each
// directory's entries together) or at Finish, never once per file.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_services.h"
#include "platform/scoped_handles.h"

namespace datafile::tool {

class DirectoryChain {
  public:
    DirectoryChain(std::string root, platform::Handle rootHandle)
        : root_(std::move(root)), rootHandle_(rootHandle) {}

    // Opens (making what is missing) the directories `components[0, count)`
    // below DIR; false, with a message, when one cannot be reached safely or
    // a directory left on the way cannot be flushed.
    bool Reach(const std::vector<std::string>& components, std::size_t count);

    platform::Handle Innermost() const {
        return open_.empty() ? rootHandle_ : open_.back().handle.Get();
    }
    // Notes that an entry was made in the innermost directory.
    void Changed() { (open_.empty() ? rootChanged_ : open_.back().changed) = true; }

    // Flushes every directory still open that something was made in, DIR
    // included; false, with a message, when one cannot be.
    bool Finish();

    std::string PathOf(const std::vector<std::string>& components, std::size_t count) const;

  private:
    struct Open {
        std::string name;
        platform::ScopedFile handle;
        bool changed = false;
    };

    bool OpenOrMake(const std::string& name, const std::string& path);
    // Flushes and closes the open directories from `keep` on, innermost first.
    bool LeaveFrom(std::size_t keep);
    bool FlushDirectory(platform::Handle handle, const std::string& path);

    std::string root_;
    platform::Handle rootHandle_;
    bool rootChanged_ = false;
    std::vector<Open> open_;
    std::vector<std::string> openPath_;  // components of open_, for messages
};

}  // namespace datafile::tool
