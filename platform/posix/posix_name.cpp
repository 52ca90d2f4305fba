/*
 * Copies a name into a fixed buffer, turning backslashes into slashes, or leaves it empty with
 * errno set.
 */
#include "platform/posix/posix_name.h"

#include <cerrno>

namespace platform {

PosixName::PosixName(const char* name) {
    std::size_t at = 0;
    for (; name[at] != '\0'; ++at) {
        // Keeps a byte for the terminator: with a 4096-byte buffer, 4095 characters fit and a
        // 4096th fails.
        if (at + 1 >= sizeof buffer_) {
            buffer_[0] = '\0';
            errno = ENAMETOOLONG;
            return;
        }
        buffer_[at] = name[at] == '\\' ? '/' : name[at];
    }
    buffer_[at] = '\0';
    fits_ = true;
}

}  // namespace platform
