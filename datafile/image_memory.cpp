#include "datafile/image_memory.h"

#include <cstdlib>

namespace datafile {
namespace {
AllocationFilter g_allocationFilter = nullptr;

bool Permitted(std::size_t size) { return !g_allocationFilter || g_allocationFilter(size); }
}  // namespace

void* AllocateBytes(std::size_t size) {
    if (!Permitted(size)) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* ResizeBytes(void* block, std::size_t size) {
    if (!Permitted(size)) return nullptr;
    return std::realloc(block, size == 0 ? 1 : size);
}

void FreeBytes(void* block) { std::free(block); }

void SetAllocationFilter(AllocationFilter filter) { g_allocationFilter = filter; }

}  // namespace datafile
