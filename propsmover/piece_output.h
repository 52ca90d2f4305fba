// The moved bytes of one piece of the input, made on a worker thread and
// handed to the output's image in order. The block is kept from piece to
// piece, so a pass holds no more than a few pieces' worth of memory.
//
// The block is given its room on the calling thread, before the workers
// start: a thread that allocates gets a heap of its own from the C runtime,
// whose pages would stay with the process to its end, and a block that grows
// by doubling leaves every smaller size it passed behind it. A worker
// allocates only for a piece that outgrows the room.
#pragma once

#include <cstdint>
#include <cstring>

#include "propsmover/output_batch.h"

namespace propsmover {

class PieceOutput {
  public:
    // Most that one Reserve may ask for (a moved line and its CR LF).
    static constexpr std::uint32_t kMostReserved = 512;

    PieceOutput() = default;
    ~PieceOutput();
    PieceOutput(const PieceOutput&) = delete;
    PieceOutput& operator=(const PieceOutput&) = delete;

    // Gives the block room for `room` bytes; false when memory is short.
    bool Prepare(std::uint32_t room);
    // Frees the block, once no piece is left for it.
    void Release();

    // Appends; once memory ran out, nothing more is kept and Failed tells.
    void Write(const void* bytes, std::uint32_t length) {
        if (length <= room_ - used_) {
            std::memcpy(bytes_ + used_, bytes, length);
            used_ += length;
        } else {
            WriteGrowing(bytes, length);
        }
    }
    // Room for up to `length` (at most kMostReserved) bytes written in
    // place; Commit then tells how many were.
    char* Reserve(std::uint32_t length) {
        if (length > room_ - used_ && !Grow(std::uint64_t{used_} + length)) {
            return reinterpret_cast<char*>(discarded_);
        }
        return reinterpret_cast<char*>(bytes_ + used_);
    }
    void Commit(std::uint32_t length) {
        if (!failed_) used_ += length;
    }

    // Empties the piece for the next one, keeping the block.
    void Reset() {
        used_ = 0;
        failed_ = false;
    }
    const std::uint8_t* Bytes() const { return bytes_; }
    std::uint32_t Length() const { return used_; }
    bool Failed() const { return failed_; }

  private:
    void WriteGrowing(const void* bytes, std::uint32_t length);
    bool Grow(std::uint64_t end);

    std::uint8_t* bytes_ = nullptr;
    std::uint32_t room_ = 0;
    std::uint32_t used_ = 0;
    bool failed_ = false;
    // Where a Reserve writes once memory has run out.
    std::uint8_t discarded_[kMostReserved];
};

// A piece's block is already one large buffer of the worker's own: the lines
// go straight into it, rather than through a buffer on the worker's stack
// and a second copy.
template <>
class OutputBatch<PieceOutput> {
  public:
    explicit OutputBatch(PieceOutput& output) : output_(output) {}
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    void Append(const void* bytes, std::uint32_t length) { output_.Write(bytes, length); }
    void AppendLine(const char* text, std::uint32_t length) {
        output_.Write(text, length);
        output_.Write("\r\n", 2);
    }
    char* Reserve(std::uint32_t length) { return output_.Reserve(length); }
    void Commit(std::uint32_t length) { output_.Commit(length); }
    void Flush() {}

  private:
    PieceOutput& output_;
};

}  // namespace propsmover
