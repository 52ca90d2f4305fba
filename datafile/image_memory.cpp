#include "datafile/image_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "datafile/data_file.h"
#include "platform/memory_hints.h"

namespace datafile {
namespace {
AllocationFilter g_allocationFilter = nullptr;
// Counted from the threads of a parallel pack as well.
std::atomic<unsigned long> g_failedAllocations{0};

bool Permitted(std::size_t size) { return !g_allocationFilter || g_allocationFilter(size); }

void* Counted(void* block) {
    if (!block) ++g_failedAllocations;
    return block;
}

// Mapping the new bytes in one call saves a fault per page on the stores that
// fill them; the bytes the image never reaches are less than one step.
void* PrepareFreshBytes(void* block, std::size_t size, std::size_t fresh) {
    std::size_t count = std::min(size, fresh);
    platform::HintWriteSoon(static_cast<char*>(block) + (size - count), count);
    return block;
}
}  // namespace

void* AllocateBytes(std::size_t size) {
    if (!Permitted(size)) return Counted(nullptr);
    return Counted(std::malloc(size == 0 ? 1 : size));
}

void* AllocateBytesToOverwrite(std::size_t size) {
    void* block = AllocateBytes(size);
    if (block) platform::HintWholeOverwrite(block, size);
    return block;
}

void* ResizeBytes(void* block, std::size_t size) {
    if (!Permitted(size)) return Counted(nullptr);
    return Counted(std::realloc(block, size == 0 ? 1 : size));
}

unsigned long FailedAllocations() { return g_failedAllocations; }

void FreeBytes(void* block) { std::free(block); }

void* GrowBytes(void* block, std::size_t size, std::size_t* room, std::size_t fresh) {
    if (!Permitted(size)) return Counted(nullptr);
    if (block && size <= *room) return PrepareFreshBytes(block, size, fresh);
    std::size_t generous = *room + *room / 2;
    // The generous size only saves later copies; when memory is short, or the
    // sum wrapped around, the exact size is all that is needed.
    if (generous > size) {
        if (void* grown = std::realloc(block, generous)) {
            *room = generous;
            return PrepareFreshBytes(grown, size, fresh);
        }
    }
    void* grown = std::realloc(block, size == 0 ? 1 : size);
    if (!grown) return Counted(nullptr);
    *room = size;
    return PrepareFreshBytes(grown, size, fresh);
}

void SetAllocationFilter(AllocationFilter filter) { g_allocationFilter = filter; }

}  // namespace datafile
