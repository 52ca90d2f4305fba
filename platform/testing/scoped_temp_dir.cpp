/*
 * Creates a uniquely named directory, makes it the working directory, and on destruction goes back
 * and deletes it.
 */
#include "platform/testing/scoped_temp_dir.h"

#include <atomic>
#include <chrono>
#include <string>
#include <system_error>

namespace platform::testing {

ScopedTempDir::ScopedTempDir() : previous_(std::filesystem::current_path()) {
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (;;) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            ("leveltools-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        // An existing directory gives false rather than an error, so the loop moves on to the next
        // counter value.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = candidate;
            break;
        }
    }
    std::filesystem::current_path(path_);
}

ScopedTempDir::~ScopedTempDir() {
    std::error_code error;
    // Leaving comes first, because Windows does not remove a process's current directory. The
    // error_code overloads keep file system errors from throwing out of the destructor.
    std::filesystem::current_path(previous_, error);
    // Tests leave read-only files behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
    }
    std::filesystem::remove_all(path_, error);
}

}  // namespace platform::testing
