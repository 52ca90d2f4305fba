// The rows of a heightmap's samples, one row at a time: from the bytes in
// memory, or read from the file a few rows at a time, so that a large map
// costs neither its size in memory nor the faults of filling that memory.
#pragma once

#include <cstdint>
#include <string>

#include "heightconv/convert/aligned_buffer.h"
#include "heightconv/convert/sample_layout.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv {

class SampleRows {
  public:
    virtual ~SampleRows() = default;
    // The first byte of source row `y` (0 at the top), valid until the next
    // call. Rows are wanted in order, downwards or upwards.
    virtual const unsigned char* Row(std::int64_t y) = 0;
};

class MemorySampleRows : public SampleRows {
  public:
    MemorySampleRows(const unsigned char* bytes, const SampleLayout& layout)
        : bytes_(bytes), layout_(layout) {}
    const unsigned char* Row(std::int64_t y) override {
        return bytes_ + layout_.header + y * layout_.width * layout_.bytesPerSample;
    }

  private:
    const unsigned char* bytes_;
    SampleLayout layout_;
};

// Reads the rows from `first` to `last` (inclusive) of a file, as many at once
// as fill about a megabyte.
class FileSampleRows : public SampleRows {
  public:
    // False when the file cannot be opened or measured, with the reason
    // (and Error() the system's).
    bool Open(const std::string& name, std::string& error);
    // Open got as far as the open: it failed to measure the file.
    bool Opened() const { return file_.Held(); }
    std::int64_t Size() const { return size_; }
    // False for want of memory. With `whole`, every row from `first` to
    // `last` is read at the first Row call, after which the file may be
    // closed.
    bool Start(const SampleLayout& layout, std::int64_t first, std::int64_t last,
               bool whole = false);
    const unsigned char* Row(std::int64_t y) override;
    // A read fell short: what Row returned since is not the file's.
    bool Failed() const { return failed_; }
    // Why (FileError::None for a file that ended early), or why Open failed.
    system::FileError Error() const { return error_; }
    // Whether `dest` leads to this file (see LeadsToOpenedFile); false when
    // that cannot be told.
    bool SameFileAs(const std::string& dest, bool& same) const;
    // Windows replaces no file that is open, and the source may be the
    // destination.
    void Close() { file_.Close(); }

  private:
    bool Load(std::int64_t from, std::int64_t count);

    system::ScopedFile file_;
    std::int64_t size_ = 0;
    SampleLayout layout_;
    std::int64_t first_ = 0;
    std::int64_t last_ = 0;
    std::int64_t rowBytes_ = 0;
    std::int64_t rowsPerLoad_ = 1;
    std::int64_t loaded_ = 0;  // the first row in the buffer
    std::int64_t loadedCount_ = 0;
    AlignedBuffer buffer_{nullptr, AlignedBufferDeleter{std::align_val_t{kPageBytes}}};
    bool failed_ = false;
    system::FileError error_ = system::FileError::None;
};

// The lowest and highest sample of the whole map.
void SampleRange(SampleRows& rows, const SampleLayout& layout, std::uint32_t& low,
                 std::uint32_t& high);

}  // namespace heightconv
