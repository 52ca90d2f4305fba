#include "datafile/tool/form_limits.h"

#include "datafile/data_file.h"
#include "datafile/envelope.h"

namespace datafile::tool {
namespace {

constexpr std::uint32_t kEnvelopeLengthField = 4;

// The largest image whose envelope room (the compressor's worst case) fits
// 32 bits, found once by bisection since the room is formed in floating point.
std::uint32_t LargestCompressible() {
    std::uint64_t low = 0;
    std::uint64_t high = UINT32_MAX;
    while (low < high) {
        std::uint64_t middle = low + (high - low + 1) / 2;
        if (EnvelopeBound(static_cast<std::uint32_t>(middle)) + kEnvelopeLengthField <=
            UINT32_MAX) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return static_cast<std::uint32_t>(low);
}

}  // namespace

FormLimit LimitOfForm(std::uint32_t flags) {
    if (flags & DF_COMPRESSED) {
        static const std::uint32_t largest = LargestCompressible();
        return {largest, "compressed file"};
    }
    // The scrambler's count is signed: a block of 2 GiB or more stays as it is.
    if (flags & DF_SCRAMBLED) return {INT32_MAX, "scrambled file"};
    return {UINT32_MAX, "file"};
}

const PackEntry* FirstPastLimitOfForm(const PackEntry& root, std::uint32_t flags) {
    const std::uint32_t largest = LimitOfForm(flags).largest;
    for (const PackEntry& child : root.children) {
        if (child.isDirectory) {
            if (const PackEntry* found = FirstPastLimitOfForm(child, flags)) return found;
        } else if (child.size > largest) {
            return &child;
        }
    }
    return nullptr;
}

}  // namespace datafile::tool
