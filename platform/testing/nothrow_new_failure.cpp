/*
 * Replaces the nothrow forms of operator new and lets Permit decide, before any memory is
 * requested, whether each one fails. The counters are shared globals, which a NothrowNewFailure
 * resets when built and stops when destroyed.
 */
#include "platform/testing/nothrow_new_failure.h"

#include <new>

namespace platform::testing {
namespace {

bool g_counting = false;
int g_allocations = 0;
// Zero refuses nothing, since numbering starts at 1.
int g_refuseFrom = 0;
bool g_persistent = false;
int g_refused = 0;

}  // namespace

NothrowNewFailure::NothrowNewFailure() {
    g_allocations = g_refuseFrom = g_refused = 0;
    g_persistent = false;
    g_counting = true;
}

NothrowNewFailure::~NothrowNewFailure() { g_counting = false; }

// The count is not restarted: nth is measured from construction, so after 5 allocations a one-time
// Refuse(2) hits nothing, while a persistent one refuses the next.
void NothrowNewFailure::Refuse(int nth, bool persistent) {
    g_refuseFrom = nth;
    g_persistent = persistent;
}

int NothrowNewFailure::Allocations() const { return g_allocations; }
int NothrowNewFailure::Refused() const { return g_refused; }

bool NothrowNewFailure::Permit(std::size_t) {
    if (!g_counting) return true;
    int nth = ++g_allocations;
    // With Refuse(3, false) only allocation 3 fails; with true, 3, 4, 5 and so on. Refused
    // allocations use up a number too.
    bool refuse =
        g_refuseFrom != 0 && (nth == g_refuseFrom || (g_persistent && nth > g_refuseFrom));
    if (refuse) ++g_refused;
    return !refuse;
}

}  // namespace platform::testing

// The ordinary operator new does the allocating, so the blocks pair with the
// ordinary operator delete, and sanitizers keep tracking them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (!platform::testing::NothrowNewFailure::Permit(size)) return nullptr;
    // The function is noexcept, so a bad_alloc escaping from here would end the program instead of
    // giving null.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (!platform::testing::NothrowNewFailure::Permit(size)) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (!platform::testing::NothrowNewFailure::Permit(size)) return nullptr;
    try {
        // Passing the alignment on keeps the block paired with the aligned operator delete.
        return ::operator new(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (!platform::testing::NothrowNewFailure::Permit(size)) return nullptr;
    try {
        return ::operator new[](size, alignment);
    } catch (...) {
        return nullptr;
    }
}
