#include "heightconv/convert/aligned_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace heightconv {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

#if defined(__linux__)
void AdviseHugePages(char* buffer, std::size_t size) {
    // Only a hint: the buffer works the same when it is refused.
    madvise(buffer, size, MADV_HUGEPAGE);
}
#else
void AdviseHugePages(char*, std::size_t) {}
#endif

}  // namespace

AlignedBuffer AllocateAlignedBuffer(std::size_t size) {
    const bool large = size >= 2 * kHugePageBytes;
    const auto alignment = static_cast<std::align_val_t>(large ? kHugePageBytes : kPageBytes);
    AlignedBuffer buffer(static_cast<char*>(::operator new[](size, alignment, std::nothrow)),
                         AlignedBufferDeleter{alignment});
    if (buffer && large) AdviseHugePages(buffer.get(), size);
    return buffer;
}

}  // namespace heightconv
