// Heap memory for images and working buffers of the data file layer.
//
// Every allocation of the layer goes through these calls, which never throw:
// a failed allocation gives a null pointer. Tests can make allocations fail.
#pragma once

#include <cstddef>

namespace datafile {

void* AllocateBytes(std::size_t size);
// Like realloc: keeps the old content up to the smaller size; on failure the
// old block stays valid and null is returned.
void* ResizeBytes(void* block, std::size_t size);
void FreeBytes(void* block);

// How many allocations of the layer have failed so far, so that a caller can
// tell a failure for lack of memory from the others.
unsigned long FailedAllocations();

// Test seam: when set, an allocation for which the filter returns false fails.
using AllocationFilter = bool (*)(std::size_t size);
void SetAllocationFilter(AllocationFilter filter);

}  // namespace datafile
