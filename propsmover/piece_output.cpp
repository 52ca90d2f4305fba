#include "propsmover/piece_output.h"

#include <cstring>

#include "datafile/image_memory.h"

namespace propsmover {

PieceOutput::~PieceOutput() { datafile::FreeBytes(bytes_); }

bool PieceOutput::Prepare(std::uint32_t room) {
    if (room <= room_) return true;
    void* block = datafile::ResizeBytes(bytes_, room);
    if (!block) return false;
    bytes_ = static_cast<std::uint8_t*>(block);
    room_ = room;
    return true;
}

void PieceOutput::Release() {
    datafile::FreeBytes(bytes_);
    bytes_ = nullptr;
    room_ = 0;
    used_ = 0;
}

bool PieceOutput::Grow(std::uint64_t end) {
    if (failed_) return false;
    // Doubled: a piece that outgrew the room it was given is one of a few
    // far longer than the rest, or the image holds no place to cut.
    std::uint64_t room = room_ < 4096 ? 4096 : std::uint64_t{room_} * 2;
    while (room < end) room *= 2;
    void* grown =
        room > UINT32_MAX ? nullptr : datafile::ResizeBytes(bytes_, static_cast<std::size_t>(room));
    if (!grown) {
        failed_ = true;
        return false;
    }
    bytes_ = static_cast<std::uint8_t*>(grown);
    room_ = static_cast<std::uint32_t>(room);
    return true;
}

void PieceOutput::WriteGrowing(const void* bytes, std::uint32_t length) {
    if (!Grow(std::uint64_t{used_} + length)) return;
    std::memcpy(bytes_ + used_, bytes, length);
    used_ += length;
}

}  // namespace propsmover
