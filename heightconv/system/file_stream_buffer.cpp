/*
 * Reads an open file handle as a stream buffer through Files(), holding at most one byte in the
 * get area. position_ follows the handle's own offset, which is one ahead of the reader while that
 * byte waits unread. Bulk reads go straight into the caller's memory.
 */
#include "heightconv/system/file_stream_buffer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace heightconv::system {

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::uint32_t done = 0;
    if (!Files().Read(file_, &byte_, 1, &done) || done != 1) return traits_type::eof();
    ++position_;
    setg(&byte_, &byte_, &byte_ + 1);
    return traits_type::to_int_type(byte_);
}

std::streamsize FileStreamBuffer::xsgetn(char* bytes, std::streamsize count) {
    std::streamsize taken = 0;
    // The byte underflow fetched but nobody consumed goes first, since the handle already stands
    // past it.
    if (gptr() < egptr() && count > 0) {
        *bytes++ = *gptr();
        gbump(1);
        ++taken;
        --count;
    }
    while (count > 0) {
        // std::streamsize may be 32-bit: no larger bound than a 30-bit count.
        const auto part =
            static_cast<std::uint32_t>(std::min<std::int64_t>(count, std::int64_t{1} << 30));
        std::uint32_t done = 0;
        const bool read = Files().Read(file_, bytes, part, &done);
        position_ += done;
        taken += done;
        bytes += done;
        count -= done;
        // A short read means end of file or an error; the bytes that did arrive are still counted.
        if (!read || done < part) break;
    }
    return taken;
}

FileStreamBuffer::pos_type FileStreamBuffer::seekoff(off_type offset, std::ios_base::seekdir way,
                                                     std::ios_base::openmode which) {
    off_type base = 0;
    if (way == std::ios_base::cur) {
        // With position_ 10 and one byte unread the reader is at 9, so an offset of 0 yields 9.
        base = static_cast<off_type>(position_) - (egptr() - gptr());
    } else if (way == std::ios_base::end) {
        std::uint32_t size = 0;
        if (!Files().Size(file_, &size)) return pos_type(off_type(-1));
        base = size;
    }
    return seekpos(pos_type(base + offset), which);
}

FileStreamBuffer::pos_type FileStreamBuffer::seekpos(pos_type position,
                                                     std::ios_base::openmode which) {
    const off_type at = position;
    if (!(which & std::ios_base::in) || at < 0 || at > std::numeric_limits<std::uint32_t>::max()) {
        return pos_type(off_type(-1));
    }
    std::uint32_t now = 0;
    if (!Files().Seek(file_, static_cast<std::uint32_t>(at), &now)) return pos_type(off_type(-1));
    position_ = now;
    // Drops the byte buffered from the old position, so the next read starts at the new one.
    setg(nullptr, nullptr, nullptr);
    return pos_type(off_type(now));
}

}  // namespace heightconv::system
