#include "platform/testing/nothrow_new_failure.h"

#include <new>

namespace platform::testing {
namespace {
NothrowNewFilter g_nothrowNewFilter = nullptr;

bool Permitted(std::size_t size) { return !g_nothrowNewFilter || g_nothrowNewFilter(size); }
}  // namespace

void SetNothrowNewFilter(NothrowNewFilter filter) { g_nothrowNewFilter = filter; }

}  // namespace platform::testing

// The ordinary operator new does the allocating, so the blocks pair with the
// ordinary operator delete, and sanitizers keep tracking them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (!platform::testing::Permitted(size)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (!platform::testing::Permitted(size)) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
