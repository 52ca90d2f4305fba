/*
 * Reports a stream's size through fstat for regular files only; binary mode needs no call on this
 * side.
 */
#include <sys/stat.h>

#include "platform/binary_streams.h"

namespace platform {

void UseBinaryMode(std::FILE*) {}

bool RegularFileSize(std::FILE* stream, std::uint64_t* size) {
    struct stat st;
    if (::fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

}  // namespace platform
