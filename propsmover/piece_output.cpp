#include "propsmover/piece_output.h"

#include <cstring>

#include "datafile/image_memory.h"

namespace propsmover {

PieceOutput::~PieceOutput() { datafile::FreeBytes(bytes_); }

void PieceOutput::Write(const void* bytes, std::uint32_t length) {
    if (failed_ || length == 0) return;
    std::uint64_t end = std::uint64_t{used_} + length;
    if (end > room_) {
        // Doubled: a piece's output is a little longer than the piece, so the
        // block settles after the first few pieces.
        std::uint64_t room = room_ < 4096 ? 4096 : std::uint64_t{room_} * 2;
        while (room < end) room *= 2;
        if (room > UINT32_MAX) {
            failed_ = true;
            return;
        }
        void* grown = datafile::ResizeBytes(bytes_, static_cast<std::size_t>(room));
        if (!grown) {
            failed_ = true;
            return;
        }
        bytes_ = static_cast<std::uint8_t*>(grown);
        room_ = static_cast<std::uint32_t>(room);
    }
    std::memcpy(bytes_ + used_, bytes, length);
    used_ = static_cast<std::uint32_t>(end);
}

}  // namespace propsmover
