/*
 * Turns off newline translation on a C stream and reads a regular file's size through its
 * descriptor, leaving the size unwritten on failure.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/binary_streams.h"

namespace platform {

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

bool RegularFileSize(std::FILE* stream, std::uint64_t* size) {
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || !(st.st_mode & _S_IFREG)) return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

}  // namespace platform
