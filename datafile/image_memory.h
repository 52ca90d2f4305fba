// Heap memory for images and working buffers of the data file layer.
//
// Every allocation of the layer goes through these calls, which never throw:
// a failed allocation gives a null pointer. Tests can make allocations fail.
#pragma once

#include <cstddef>

namespace datafile {

void* AllocateBytes(std::size_t size);
// Like AllocateBytes, for a block that is about to be overwritten whole at
// once, such as the image of a file read in one piece: the system may back it
// with large pages, which take fewer faults to fill.
void* AllocateBytesToOverwrite(std::size_t size);
// Like realloc: keeps the old content up to the smaller size; on failure the
// old block stays valid and null is returned.
void* ResizeBytes(void* block, std::size_t size);
void FreeBytes(void* block);

// How many allocations of the layer have failed so far, so that a caller can
// tell a failure for lack of memory from the others.
unsigned long FailedAllocations();

// Makes room for `size` bytes in a block that grows by many small steps, such
// as an image written line by line: the block behind it is grown by half its
// room at least, so that a long series of steps copies it only a few times.
// `*room` is the size of the block as allocated; a block with room for `size`
// stays where it is. Each call counts as one allocation for the test seam,
// whether or not the block moves. The last `fresh` bytes below `size`, which
// the writer is about to fill (the growth steps of one Write), are mapped at
// once rather than page by page. On failure the old block stays valid, with
// its room unchanged, and null is returned.
void* GrowBytes(void* block, std::size_t size, std::size_t* room, std::size_t fresh);

// Test seam: when set, an allocation for which the filter returns false fails.
using AllocationFilter = bool (*)(std::size_t size);
void SetAllocationFilter(AllocationFilter filter);

}  // namespace datafile
