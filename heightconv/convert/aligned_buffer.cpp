#include "heightconv/convert/aligned_buffer.h"

#include "heightconv/system/memory_hints.h"

namespace heightconv {
namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

}  // namespace

AlignedBuffer AllocateAlignedBuffer(std::size_t size) {
    const bool large = size >= 2 * kHugePageBytes;
    const auto alignment = static_cast<std::align_val_t>(large ? kHugePageBytes : kPageBytes);
    AlignedBuffer buffer(static_cast<char*>(::operator new[](size, alignment, std::nothrow)),
                         AlignedBufferDeleter{alignment});
    // Only a hint: the buffer works the same when it is refused.
    if (buffer && large) system::HintWholeOverwrite(buffer.get(), size);
    return buffer;
}

}  // namespace heightconv
