// The moved bytes of one piece of the input, made on a worker thread and
// handed to the output's image in order. The block is kept from piece to
// piece, so a pass holds no more than a few pieces' worth of memory.
#pragma once

#include <cstdint>

namespace propsmover {

class PieceOutput {
  public:
    PieceOutput() = default;
    ~PieceOutput();
    PieceOutput(const PieceOutput&) = delete;
    PieceOutput& operator=(const PieceOutput&) = delete;

    // Appends; once memory ran out, nothing more is kept and Failed tells.
    void Write(const void* bytes, std::uint32_t length);
    // Empties the piece for the next one, keeping the block.
    void Reset() {
        used_ = 0;
        failed_ = false;
    }
    const std::uint8_t* Bytes() const { return bytes_; }
    std::uint32_t Length() const { return used_; }
    bool Failed() const { return failed_; }

  private:
    std::uint8_t* bytes_ = nullptr;
    std::uint32_t room_ = 0;
    std::uint32_t used_ = 0;
    bool failed_ = false;
};

}  // namespace propsmover
