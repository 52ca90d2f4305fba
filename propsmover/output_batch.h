// The moved copy on its way into an output. Lines are gathered in a small
// buffer and passed on in large Writes: the same bytes as a Write or WriteLine
// of each, at a small fraction of the calls, which for the short lines of a
// props file cost more than the copying itself. The sink is the output's
// DataFile, or the buffer of one piece of a pass split between threads; either
// takes `Write(bytes, length)`.
#pragma once

#include <cstdint>
#include <cstring>

namespace propsmover {

template <class Sink>
class OutputBatch {
  public:
    // Most room one Reserve may ask for.
    static constexpr std::uint32_t kRoom = 16 * 1024;

    explicit OutputBatch(Sink& output) : output_(output) {}
    OutputBatch(const OutputBatch&) = delete;
    OutputBatch& operator=(const OutputBatch&) = delete;

    void Append(const void* bytes, std::uint32_t length) {
        if (length > kRoom - used_) {
            Flush();
            if (length > kRoom) {
                output_.Write(bytes, length);
                return;
            }
        }
        std::memcpy(buffer_ + used_, bytes, length);
        used_ += length;
    }
    // As WriteLine: the text, then CR LF.
    void AppendLine(const char* text, std::uint32_t length) {
        Append(text, length);
        Append("\r\n", 2);
    }
    // Room for up to `length` bytes written in place; Commit then tells how
    // many were.
    char* Reserve(std::uint32_t length) {
        if (length > kRoom - used_) Flush();
        return buffer_ + used_;
    }
    void Commit(std::uint32_t length) { used_ += length; }
    // Must be called once the last line is in.
    void Flush() {
        if (used_ != 0) output_.Write(buffer_, used_);
        used_ = 0;
    }

  private:
    Sink& output_;
    std::uint32_t used_ = 0;
    char buffer_[kRoom];
};

}  // namespace propsmover
