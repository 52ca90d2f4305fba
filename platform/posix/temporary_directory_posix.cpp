/*
 * Yields TMPDIR when it is absolute; unset, empty or relative gives "/tmp".
 */
#include <cstdlib>

#include "platform/spool_file.h"

namespace platform {

std::string TemporaryDirectory() {
    const char* set = std::getenv("TMPDIR");
    return set && set[0] == '/' ? set : "/tmp";
}

}  // namespace platform
