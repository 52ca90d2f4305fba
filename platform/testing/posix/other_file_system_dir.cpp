/*
 * Walks the mount table for the first writable tmpfs on another device, makes a uniquely named
 * directory there and removes it with its contents on destruction.
 */
#include "platform/testing/posix/other_file_system_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform::testing {

OtherFileSystemDir::OtherFileSystemDir() {
    struct stat here;
    if (::stat(".", &here) != 0) return;
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point, type, rest;
    // Reading the rest of the line keeps the next device at a line start.
    while (mounts >> device >> point >> type && std::getline(mounts, rest)) {
        struct stat there;
        if (type != "tmpfs" || ::stat(point.c_str(), &there) != 0) continue;
        if (there.st_dev == here.st_dev || ::access(point.c_str(), W_OK) != 0) continue;
        std::string pattern = point + "/leveltools-move-XXXXXX";
        // mkdtemp writes the final name into pattern, so path_ is set only after it succeeds.
        if (::mkdtemp(pattern.data())) {
            path_ = pattern;
            return;
        }
    }
}

OtherFileSystemDir::~OtherFileSystemDir() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
}

}  // namespace platform::testing
