// Buffers for moving file data in bulk. The system copies between a buffer
// and a file fastest when the buffer's bytes sit at the same offsets within a
// memory page as they do within the file's pages, so these buffers start on a
// page boundary.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace heightconv {

inline constexpr std::size_t kPageBytes = 4096;

struct AlignedBufferDeleter {
    std::align_val_t alignment;
    void operator()(char* buffer) const { ::operator delete[](buffer, alignment); }
};

using AlignedBuffer = std::unique_ptr<char[], AlignedBufferDeleter>;

// An uninitialised buffer of `size` bytes starting on a page boundary, or
// null when memory runs out. A large buffer starts on a huge-page boundary
// and, where the system offers it, is backed by huge pages: filling tens of
// megabytes of fresh small pages costs more than reading a file into them.
AlignedBuffer AllocateAlignedBuffer(std::size_t size);

}  // namespace heightconv
