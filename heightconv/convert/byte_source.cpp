/*
 * Serves image bytes from memory or from a file, and reads them in order through one buffer.
 * ByteReader hands out pointers straight into a source that has its data in memory; for others
 * Fill loads a block and TakeView points into it. Take, Next and Peek all go through TakeView, so
 * the position and the sticky failure flag are kept in one place. The reader takes the size once,
 * at construction, so a file has to be opened before a reader is made over it.
 */
#include "heightconv/convert/byte_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/system/file_services.h"

namespace heightconv {
namespace {

// Large enough that the calls cost little, small enough to stay in the cache.
constexpr std::size_t kBufferBytes = std::size_t{1} << 18;

}  // namespace

bool MemoryByteSource::ReadAt(std::uint64_t offset, unsigned char* into, std::size_t count,
                              std::size_t& got) {
    got = 0;
    if (offset >= size_) return true;
    // The minimum is taken in 64 bits before narrowing: size 10, offset 8 and count 4 give 2
    // bytes.
    got = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    std::memcpy(into, bytes_ + offset, got);
    return true;
}

bool FileByteSource::Open(const std::string& name, std::string& error) {
    // A FIFO would block for ever, and neither it nor a device nor a folder
    // is an image file.
    system::PathKind kind = system::PathKind::Missing;
    // A missing file, or one that cannot be examined, goes on to the open call, whose error then
    // gives the reason.
    if (system::Files().Examine(name.c_str(), &kind) && kind != system::PathKind::File &&
        kind != system::PathKind::Missing) {
        error = "is not a regular file";
        return false;
    }
    if (!file_.Open(name.c_str(), system::Access::Read, system::Share::Read,
                    system::Disposition::OpenExisting)) {
        error = "could not be opened" + Because(system::Files().LastError());
        return false;
    }
    std::uint32_t size = 0;
    if (!system::Files().Size(file_.Get(), &size)) {
        error = system::Files().LastError() == system::FileError::TooLarge
                    ? "is 4 GiB or larger"
                    : "could not be measured" + Because(system::Files().LastError());
        return false;
    }
    size_ = size;
    position_ = 0;
    return true;
}

bool FileByteSource::ReadAt(std::uint64_t offset, unsigned char* into, std::size_t count,
                            std::size_t& got) {
    got = 0;
    if (offset >= size_) return true;
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - offset));
    // Open measured the file in 32 bits, so every offset and count here fits.
    if (offset != position_) {
        std::uint32_t now = 0;
        if (!system::Files().Seek(file_.Get(), static_cast<std::uint32_t>(offset), &now) ||
            now != offset) {
            error_ = system::Files().LastError();
            // No offset that passes the check against size_ can equal this value, so the next read
            // cannot skip its seek.
            position_ = size_ + 1;  // unknown: seek again next time
            return false;
        }
        position_ = offset;
    }
    std::uint32_t done = 0;
    const bool read =
        system::Files().Read(file_.Get(), into, static_cast<std::uint32_t>(count), &done);
    // Counted even when the read fails, to keep the position in step with the bytes delivered.
    position_ += done;
    got = done;
    if (!read) {
        error_ = system::Files().LastError();
        return false;
    }
    return true;
}

ByteReader::ByteReader(ByteSource& source) : source_(source), size_(source.Size()) {
    // A failed allocation leaves the buffer null instead of throwing; Ready then returns false and
    // Fill fails.
    if (source_.Data() == nullptr) buffer_.reset(new (std::nothrow) unsigned char[kBufferBytes]);
}

ByteReader::~ByteReader() = default;

// Clamping keeps position_ at or below size_, so Remaining cannot wrap around.
void ByteReader::SeekTo(std::uint64_t offset) { position_ = std::min(offset, size_); }

// Makes the buffer hold the byte at position_, though not necessarily all of `wanted`, which
// matters only when going backwards. Once it has failed it keeps failing.
bool ByteReader::Fill(std::size_t wanted) {
    if (failed_ || !buffer_) {
        failed_ = true;
        return false;
    }
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferFilled_) return true;
    std::uint64_t start = position_;
    if (bufferFilled_ > 0 && position_ < bufferStart_) {
        // Going backwards (the rows of a bottom-up image): the buffer ends
        // with what is wanted, so that the rows before it come along.
        const std::uint64_t end =
            std::min<std::uint64_t>(position_ + std::min(wanted, kBufferBytes), size_);
        // With the 262144-byte buffer, position 1000000 and 3000 bytes wanted, the end is 1003000
        // and the start 740856; the rows just before are then served without another read.
        start = end > kBufferBytes ? end - kBufferBytes : 0;
    }
    bufferStart_ = start;
    // Emptied before the read, so that a failure leaves no stale bytes counted as valid.
    bufferFilled_ = 0;
    std::size_t got = 0;
    if (!source_.ReadAt(start, buffer_.get(), kBufferBytes, got)) {
        failed_ = true;
        return false;
    }
    bufferFilled_ = got;
    // A file that shrank while it was read: its measured size is no more.
    if (bufferStart_ + got <= position_) {
        failed_ = true;
        return false;
    }
    return true;
}

// May return fewer bytes than asked before the end, when the buffer runs out: at 262100 in a block
// from 0, a request for 100 gets 44. A pointer into the buffer holds only until the next refill.
const unsigned char* ByteReader::TakeView(std::size_t& count) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, Remaining()));
    if (count == 0 || failed_) {
        count = 0;
        return nullptr;
    }
    if (const unsigned char* data = source_.Data()) {
        const unsigned char* at = data + position_;
        position_ += count;
        return at;
    }
    if (!Fill(count)) {
        count = 0;
        return nullptr;
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - bufferStart_);
    count = std::min(count, bufferFilled_ - offset);
    position_ += count;
    return buffer_.get() + offset;
}

// A request beyond the end copies nothing and moves to the end. A read error midway leaves the
// pieces already copied in `into`.
bool ByteReader::Take(unsigned char* into, std::size_t count) {
    if (count > Remaining()) {
        position_ = size_;
        return false;
    }
    while (count > 0) {
        std::size_t piece = count;
        const unsigned char* at = TakeView(piece);
        if (at == nullptr) return false;
        std::memcpy(into, at, piece);
        into += piece;
        count -= piece;
    }
    return true;
}

int ByteReader::Next() {
    unsigned char byte = 0;
    return Take(&byte, 1) ? byte : -1;
}

// The byte stays in the buffer, so a following Next needs no new read. Only the position is
// restored: a read failure here stays set.
int ByteReader::Peek() {
    const std::uint64_t at = position_;
    const int byte = Next();
    position_ = at;
    return byte;
}

bool ByteReader::Skip(std::uint64_t count) {
    // Compared with what remains rather than added first, so a huge count from a file cannot
    // overflow the position.
    if (count > Remaining()) {
        position_ = size_;
        return false;
    }
    position_ += count;
    return true;
}

}  // namespace heightconv
