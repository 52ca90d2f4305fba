/*
 * Replaces the nothrow forms of operator new so that a test can count allocations and make chosen
 * ones fail. Constructing a RefusedAllocations resets the counters and starts the counting, Refuse
 * picks what fails, and each replaced operator asks Permitted first. The state is in plain
 * globals, so use one object at a time and allocate from one thread.
 */
#include "heightconv/convert/tests/refused_allocations.h"

#include <cstddef>
#include <new>

namespace heightconv::convert_test {
namespace {

bool g_counting = false;
int g_allocations = 0;
int g_refuseFrom = 0;
bool g_persistent = false;
int g_refused = 0;

}  // namespace

namespace {
// Allocations are numbered from 1. Refuse(3, false) fails only the third, Refuse(3, true) the
// third and all later ones; 0 fails none.
bool Permitted() {
    if (!g_counting) return true;
    int nth = ++g_allocations;
    bool refuse =
        g_refuseFrom != 0 && (nth == g_refuseFrom || (g_persistent && nth > g_refuseFrom));
    if (refuse) ++g_refused;
    return !refuse;
}
}  // namespace

RefusedAllocations::RefusedAllocations() {
    g_allocations = g_refuseFrom = g_refused = 0;
    g_persistent = false;
    g_counting = true;
}

RefusedAllocations::~RefusedAllocations() { g_counting = false; }

// Doesn't restart the count: nth is counted from the object's construction.
void RefusedAllocations::Refuse(int nth, bool persistent) {
    g_refuseFrom = nth;
    g_persistent = persistent;
}

int RefusedAllocations::Allocations() const { return g_allocations; }
int RefusedAllocations::Refused() const { return g_refused; }

}  // namespace heightconv::convert_test

// The ordinary operator new does the allocating, so the blocks pair with the
// ordinary operator delete, and sanitizers keep tracking them.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (!heightconv::convert_test::Permitted()) return nullptr;
    // The throwing operator reports failure by an exception, which would end the program if it
    // left this noexcept function.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (!heightconv::convert_test::Permitted()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (!heightconv::convert_test::Permitted()) return nullptr;
    try {
        return ::operator new(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    if (!heightconv::convert_test::Permitted()) return nullptr;
    try {
        return ::operator new[](size, alignment);
    } catch (...) {
        return nullptr;
    }
}
