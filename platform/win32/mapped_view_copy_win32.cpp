#include <cstring>

#include "platform/mapped_view_copy.h"

namespace platform {

// Windows refuses to shorten a file while a view of it exists
// (ERROR_USER_MAPPED_FILE), so the view is backed for as long as it lives.
bool CopyFromView(void* to, const void* view, std::size_t count) {
    std::memcpy(to, view, count);
    return true;
}

}  // namespace platform
