/*
 * Reads standard input to its end into one aligned buffer that doubles when full, as the length is
 * not known beforehand. Each turn of the loop first checks the buffer, so the first allocation and
 * each later one fail through the same exit.
 */
#include "heightconv/convert/source_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/system/file_services.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv {
namespace {

constexpr std::size_t kFirstPipeBlock = std::size_t{1} << 20;

}  // namespace

bool ReadStandardInput(SourceBytes& source, std::string& error) {
    // Through the file services, as every file: the walks reach it too.
    system::Handle handle = 0;
    if (!system::Files().OpenStandardStream(system::StandardStream::Input, &handle)) {
        error = "could not be read" + Because(system::Files().LastError());
        return false;
    }
    system::ScopedFile input;
    input.Reset(handle);
    std::size_t capacity = kFirstPipeBlock;
    source.buffer = AllocateAlignedBuffer(capacity);
    source.size = 0;
    for (;;) {
        if (!source.buffer) {
            error = "not enough memory to hold it";
            return false;
        }
        // Read counts in 32 bits, so a request stops at 1 GiB even where more room is left.
        const auto part = static_cast<std::uint32_t>(
            std::min<std::size_t>(capacity - source.size, std::size_t{1} << 30));
        std::uint32_t got = 0;
        if (!system::Files().Read(handle, source.buffer.get() + source.size, part, &got)) {
            error = "could not be read" + Because(system::Files().LastError());
            return false;
        }
        source.size += got;
        // Only a read shorter than its request ends the loop; input of exactly 1 MiB takes a
        // doubling and a further read of 0 bytes.
        if (got < part) break;
        if (source.size < capacity) continue;
        if (capacity > std::numeric_limits<std::size_t>::max() / 2) {
            // Doubling would overflow, so this is reported as want of memory at the top of the
            // loop.
            source.buffer.reset();
            continue;
        }
        AlignedBuffer larger = AllocateAlignedBuffer(capacity * 2);
        if (larger) std::memcpy(larger.get(), source.buffer.get(), source.size);
        source.buffer = std::move(larger);
        capacity *= 2;
    }
    return true;
}

}  // namespace heightconv
