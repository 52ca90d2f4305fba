#include "heightconv/convert/source_bytes.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "heightconv/system/binary_streams.h"

namespace heightconv {
namespace {

constexpr std::size_t kFirstPipeBlock = std::size_t{1} << 20;

}  // namespace

bool ReadStandardInput(SourceBytes& source, std::string& error) {
    system::UseBinaryMode(stdin);
    std::size_t capacity = kFirstPipeBlock;
    source.buffer = AllocateAlignedBuffer(capacity);
    source.size = 0;
    for (;;) {
        if (!source.buffer) {
            error = "not enough memory to hold it";
            return false;
        }
        source.size +=
            std::fread(source.buffer.get() + source.size, 1, capacity - source.size, stdin);
        if (source.size < capacity) break;
        if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
            source.buffer.reset();
            continue;
        }
        AlignedBuffer larger = AllocateAlignedBuffer(capacity * 2);
        if (larger) std::memcpy(larger.get(), source.buffer.get(), source.size);
        source.buffer = std::move(larger);
        capacity *= 2;
    }
    if (std::ferror(stdin)) {
        error = "could not be read";
        return false;
    }
    return true;
}

}  // namespace heightconv
