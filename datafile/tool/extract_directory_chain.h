// The directories that extract writes into, from DIR down, each opened
// relative to the one above it and never through a symbolic link, so that a
// file is written only where the checked chain of directories leads.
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
    // below DIR; false, with a message, when one cannot be reached safely.
    bool Reach(const std::vector<std::string>& components, std::size_t count);

    platform::Handle Innermost() const {
        return open_.empty() ? rootHandle_ : open_.back().handle.Get();
    }

    std::string PathOf(const std::vector<std::string>& components, std::size_t count) const;

  private:
    struct Open {
        std::string name;
        platform::ScopedFile handle;
    };

    bool OpenOrMake(const std::string& name, const std::string& path);

    std::string root_;
    platform::Handle rootHandle_;
    std::vector<Open> open_;
};

}  // namespace datafile::tool
