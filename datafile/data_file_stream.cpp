// The stream operations: reading and writing the in-memory image.
#include <algorithm>
#include <cstring>

#include "datafile/data_file.h"
#include "datafile/image_memory.h"

namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
}  // namespace

void DataFile::Read(void* dst, std::uint32_t len) {
    if (len == 0 || position >= size) return;
    std::uint32_t count = len < size - position ? len : size - position;
    std::memcpy(dst, data + position, count);
    position += count;
}

// Same result as reading one byte at a time and ending the line at the first
// LF that follows a CR: a line is cut after `limit` bytes, only CR LF ends it,
// and a CR LF pair split by the cut is not recognised. Scanning with memchr
// keeps whole-file passes near memory speed.
DataFile::LineCut DataFile::CutLine(std::uint32_t limit) const {
    std::uint32_t available = size - position;
    std::uint32_t count = available < limit ? available : limit;
    const std::uint8_t* line = data + position;
    // The first LF at index >= 1 whose previous byte is CR ends the line.
    std::uint32_t from = 1;
    while (from < count) {
        const void* hit = std::memchr(line + from, kLF, count - from);
        if (!hit) break;
        auto at = static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - line);
        if (line[at - 1] == kCR) return {at - 1, at + 1};
        from = at + 1;
    }
    return {count, count};
}

void DataFile::ReadLine(char* buf, std::int32_t max) {
    if (max < 1) return;
    if (position >= size) {
        buf[0] = '\0';
        return;
    }
    LineCut cut = CutLine(static_cast<std::uint32_t>(max - 1));
    std::memcpy(buf, data + position, cut.stored);
    buf[cut.stored] = '\0';
    position += cut.consumed;
}

void DataFile::Write(const void* src, std::uint32_t len) {
    if (len == 0 || writeFailed) return;
    lineScanner.Forget();
    if (openFlags == 0 || (state & DF_MAPPED)) {
        writeFailed = true;
        FailWith(Problem::File, platform::FileError::AccessDenied);
        return;
    }
    std::uint64_t end = static_cast<std::uint64_t>(position) + len;
    if (end > capacity) {
        if (end > UINT32_MAX) {
            writeFailed = true;
            FailWith(Problem::TooLargeForForm, platform::FileError::TooLarge);
            return;
        }
        // Grown additively by whole steps from the old capacity, never
        // rounded; the last step stops at the largest size 32 bits can hold.
        std::uint64_t steps =
            (end - capacity + datafile::kDataFileGrowthStep - 1) / datafile::kDataFileGrowthStep;
        std::uint64_t grown =
            std::min<std::uint64_t>(capacity + steps * datafile::kDataFileGrowthStep, UINT32_MAX);
        // The block behind the image grows faster than its capacity: a C
        // runtime whose realloc copies would otherwise copy the whole image at
        // every step.
        std::size_t room = imageRoom > capacity ? imageRoom : capacity;
        void* block = datafile::GrowBytes(data, static_cast<std::size_t>(grown), &room,
                                          static_cast<std::size_t>(grown - capacity));
        if (!block) {
            writeFailed = true;
            FailWith(Problem::OutOfMemory);
            return;
        }
        data = static_cast<std::uint8_t*>(block);
        imageRoom = room;
        capacity = static_cast<std::uint32_t>(grown);
    }
    std::memcpy(data + position, src, len);
    position += len;
    if (position > size) size = position;
}

void DataFile::WriteLine(const char* text) {
    WriteLine(text, static_cast<std::uint32_t>(std::strlen(text)));
}

void DataFile::WriteLine(const char* text, std::uint32_t length) {
    static constexpr std::uint8_t kLineEnd[2] = {kCR, kLF};
    // Lines that fit the image skip the two growth checks: the common case
    // when a whole file is written line by line.
    if (!writeFailed && !(state & DF_MAPPED) && openFlags != 0 &&
        std::uint64_t{position} + length + sizeof kLineEnd <= capacity) {
        lineScanner.Forget();
        std::memcpy(data + position, text, length);
        std::memcpy(data + position + length, kLineEnd, sizeof kLineEnd);
        position += length + static_cast<std::uint32_t>(sizeof kLineEnd);
        if (position > size) size = position;
        return;
    }
    Write(text, length);
    Write(kLineEnd, sizeof kLineEnd);
}
