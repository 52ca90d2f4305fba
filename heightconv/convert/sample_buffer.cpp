/*
 * Allocates the sample buffer without throwing and, on Linux, asks for huge pages behind it.
 */
#include "heightconv/convert/sample_buffer.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace heightconv {
namespace {

#if defined(__linux__)
void AdviseHugePages(char* buffer, std::size_t size) {
    constexpr std::uintptr_t kPage = 4096;
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    // From 4 MiB up, a buffer holds at least one whole aligned 2 MiB page wherever it starts.
    if (size < 2 * kHugePage) return;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    // madvise needs a page-aligned start; rounding the start up and the end down keeps the advice
    // inside the buffer.
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (start + size) & ~(kPage - 1);
    // Only a hint: the buffer works the same when it is refused.
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
#else
void AdviseHugePages(char*, std::size_t) {}
#endif

}  // namespace

std::unique_ptr<char[]> AllocateSampleBuffer(std::size_t size) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (buffer) AdviseHugePages(buffer.get(), size);
    return buffer;
}

}  // namespace heightconv
