/*
 * Moves whole contents between memory and the standard streams for the verbs. Each function first
 * switches its stream to binary mode and clears errno before the transfer, so that a failure can
 * be reported with the reason the C runtime left there. Input is gathered in a growing heap block
 * that passes to the caller only on success; output counts as written only after a successful
 * flush.
 */
#include "datafile/tool/standard_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/binary_streams.h"
#include "platform/mapped_view_copy.h"

namespace datafile::tool {
namespace {

constexpr std::size_t kFirstRoom = 1 << 16;
constexpr std::uint32_t kViewPiece = 1 << 16;

// "datafile: cannot ACTION", and why where the C runtime has told it.
void ReportStreamFailure(const char* action, int error) {
    if (error != 0) {
        std::fprintf(stderr, "datafile: cannot %s: %s\n", action, std::strerror(error));
    } else {
        std::fprintf(stderr, "datafile: cannot %s\n", action);
    }
}

}  // namespace

// The limit is tested in three places: against a regular file's size before any allocation,
// whenever the block is full, and once more after the last read. On success the block is non-null
// even for empty input, since at least one byte of room is allocated.
InputRead ReadStandardInput(std::uint32_t limit, std::uint8_t** bytes, std::uint32_t* count) {
    platform::UseBinaryMode(stdin);
    std::uint64_t known = 0;
    bool sized = platform::RegularFileSize(stdin, &known);
    if (sized && known > limit) return InputRead::TooLarge;
    // A file's size is the room it needs, plus one byte to see its end.
    std::size_t room = sized && known < SIZE_MAX ? static_cast<std::size_t>(known) + 1 : kFirstRoom;
    std::size_t used = 0;
    errno = 0;
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(room));
    while (buffer) {
        used += std::fread(buffer + used, 1, room - used, stdin);
        // A short read means end of input or an error, which ferror tells apart below. A 10-byte
        // file gets 11 bytes of room and ends after one read; a pipe holding exactly 65536 bytes
        // fills the first room, so the room doubles and a second read finds the end.
        if (used < room) break;
        if (used > limit) {
            std::free(buffer);
            return InputRead::TooLarge;
        }
        // On a 32-bit build the room cannot double past half the address space.
        auto* grown = room <= SIZE_MAX / 2
                          ? static_cast<std::uint8_t*>(std::realloc(buffer, room * 2))
                          : nullptr;
        // A failed realloc leaves the old block allocated, so it is freed here; the null buffer
        // then ends the loop and leads to the out of memory message.
        if (!grown) std::free(buffer);
        buffer = grown;
        room *= 2;
    }
    if (!buffer) {
        std::fputs("datafile: out of memory reading standard input\n", stderr);
        return InputRead::Failed;
    }
    if (std::ferror(stdin)) {
        // Saved first, because free may change errno.
        int error = errno;
        std::free(buffer);
        ReportStreamFailure("read standard input", error);
        return InputRead::Failed;
    }
    // Catches input that ended inside the room yet passes the limit, such as 200 piped bytes
    // against a limit of 100. Past this point the count fits in 32 bits.
    if (used > limit) {
        std::free(buffer);
        return InputRead::TooLarge;
    }
    *bytes = buffer;
    *count = static_cast<std::uint32_t>(used);
    return InputRead::Read;
}

bool WriteStandardOutput(const std::uint8_t* bytes, std::uint32_t count) {
    platform::UseBinaryMode(stdout);
    errno = 0;
    bool ok = count == 0 || std::fwrite(bytes, 1, count, stdout) == count;
    // The flush stands first so that it runs even after a short write; an error on buffered bytes
    // may only show here.
    ok = std::fflush(stdout) == 0 && ok;
    if (!ok) ReportStreamFailure("write standard output", errno);
    return ok;
}

ViewOutput WriteViewToStandardOutput(const std::uint8_t* view, std::uint32_t count) {
    platform::UseBinaryMode(stdout);
    std::uint8_t piece[kViewPiece];
    errno = 0;
    bool written = true;
    std::uint32_t length = 0;
    // The step is the length set in the body: 150000 bytes go out as 65536, 65536 and 18928.
    for (std::uint32_t at = 0; at < count && written; at += length) {
        length = std::min(count - at, kViewPiece);
        if (!platform::CopyFromView(piece, view + at, length)) {
            // Pieces copied before the cut are still sent out; the caller is left to report it.
            std::fflush(stdout);
            return ViewOutput::ViewCut;
        }
        written = std::fwrite(piece, 1, length, stdout) == length;
    }
    written = std::fflush(stdout) == 0 && written;
    if (!written) {
        ReportStreamFailure("write standard output", errno);
        return ViewOutput::OutputFailed;
    }
    return ViewOutput::Written;
}

}  // namespace datafile::tool
