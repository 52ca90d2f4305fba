// The bytes of an image file that img2raw reads: in memory (standard input,
// read whole, and the fuzzers' inputs) or in a file read through the
// converter's file services a block at a time, and a buffered reader over
// either that readers take bytes from in order, with a jump where a format
// needs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "heightconv/system/scoped_handles.h"

namespace heightconv {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Up to `count` bytes from `offset` into `into`; `got` is fewer only at
    // the end. False when the read fails (Error() tells why).
    virtual bool ReadAt(std::uint64_t offset, unsigned char* into, std::size_t count,
                        std::size_t& got) = 0;
    // All the bytes, when they are in memory; null otherwise.
    virtual const unsigned char* Data() const { return nullptr; }
    virtual system::FileError Error() const { return system::FileError::None; }
};

class MemoryByteSource final : public ByteSource {
  public:
    MemoryByteSource(const unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, unsigned char* into, std::size_t count,
                std::size_t& got) override;
    const unsigned char* Data() const override { return bytes_; }

  private:
    const unsigned char* bytes_;
    std::size_t size_;
};

// A regular file, opened for shared reading and measured.
class FileByteSource final : public ByteSource {
  public:
    // False with the reason in `error` ("could not be opened: not found").
    bool Open(const std::string& name, std::string& error);
    std::uint64_t Size() const override { return size_; }
    bool ReadAt(std::uint64_t offset, unsigned char* into, std::size_t count,
                std::size_t& got) override;
    system::FileError Error() const override { return error_; }
    system::Handle Handle() const { return file_.Get(); }
    void Close() { file_.Close(); }

  private:
    system::ScopedFile file_;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;  // the file pointer, to seek only when it must move
    system::FileError error_ = system::FileError::None;
};

// Takes the bytes of a source in order. Every Take past the end or after a
// failed read fails; Failed() tells a read error from the end.
class ByteReader {
  public:
    explicit ByteReader(ByteSource& source);
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    std::uint64_t Size() const { return size_; }
    std::uint64_t Position() const { return position_; }
    std::uint64_t Remaining() const { return size_ - position_; }
    bool Failed() const { return failed_; }
    system::FileError Error() const { return source_.Error(); }
    // False without memory for the buffer (a source not in memory).
    bool Ready() const { return source_.Data() != nullptr || buffer_ != nullptr; }

    void SeekTo(std::uint64_t offset);
    // Exactly `count` bytes, or false (at the end or on a read error).
    bool Take(unsigned char* into, std::size_t count);
    // Up to `count` bytes at the position without copying them; `count`
    // becomes how many (0 at the end or after a failure). The position moves
    // past them.
    const unsigned char* TakeView(std::size_t& count);
    // The next byte, or -1.
    int Next();
    int Peek();
    // Moves on `count` bytes; false when fewer remain.
    bool Skip(std::uint64_t count);

  private:
    bool Fill(std::size_t wanted);

    ByteSource& source_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
    std::uint64_t bufferStart_ = 0;  // the offset of buffer_[0]
    std::size_t bufferFilled_ = 0;
    bool failed_ = false;
};

}  // namespace heightconv
