#include "datafile/image_memory.h"

#include <cstdlib>

namespace datafile {
namespace {
AllocationFilter g_allocationFilter = nullptr;
unsigned long g_failedAllocations = 0;

bool Permitted(std::size_t size) { return !g_allocationFilter || g_allocationFilter(size); }

void* Counted(void* block) {
    if (!block) ++g_failedAllocations;
    return block;
}
}  // namespace

void* AllocateBytes(std::size_t size) {
    if (!Permitted(size)) return Counted(nullptr);
    return Counted(std::malloc(size == 0 ? 1 : size));
}

void* ResizeBytes(void* block, std::size_t size) {
    if (!Permitted(size)) return Counted(nullptr);
    return Counted(std::realloc(block, size == 0 ? 1 : size));
}

unsigned long FailedAllocations() { return g_failedAllocations; }

void FreeBytes(void* block) { std::free(block); }

void* GrowBytes(void* block, std::size_t size, std::size_t* room) {
    if (!Permitted(size)) return Counted(nullptr);
    if (block && size <= *room) return block;
    std::size_t generous = *room + *room / 2;
    // The generous size only saves later copies; when memory is short, or the
    // sum wrapped around, the exact size is all that is needed.
    if (generous > size) {
        if (void* grown = std::realloc(block, generous)) {
            *room = generous;
            return grown;
        }
    }
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (grown) *room = size;
    return Counted(grown);
}

void SetAllocationFilter(AllocationFilter filter) { g_allocationFilter = filter; }

}  // namespace datafile
