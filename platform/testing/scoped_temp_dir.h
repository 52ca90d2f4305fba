// A fresh temporary directory that becomes the working directory for the
// lifetime of the object, since the layer resolves OLDCRAP and the props
// mover's output relative to the working directory.
#pragma once

#include <filesystem>

namespace platform::testing {

class ScopedTempDir {
  public:
    ScopedTempDir();
    ~ScopedTempDir();
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace platform::testing
