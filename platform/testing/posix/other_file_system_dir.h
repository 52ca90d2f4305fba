// A fresh directory on a writable tmpfs other than the working directory's
// file system, found in the mount table, for moves across file systems.
#pragma once

#include <filesystem>

namespace platform::testing {

class OtherFileSystemDir {
  public:
    OtherFileSystemDir();  // path() is empty when there is no such file system
    ~OtherFileSystemDir();
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace platform::testing
