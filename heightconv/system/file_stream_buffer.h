// A read-only, unbuffered stream buffer over a file of the file services, so
// that code written against std::istream (the preview of a RAW map, which
// seeks to each sample it needs) reads through the seam. Each single byte is
// one Read; a bulk read is one Read of the whole count.
#pragma once

#include <cstdint>
#include <streambuf>

#include "heightconv/system/file_services.h"

namespace heightconv::system {

class FileStreamBuffer : public std::streambuf {
  public:
    // `file` stays the caller's, open for reading, for the buffer's lifetime.
    explicit FileStreamBuffer(Handle file) : file_(file) {}

  protected:
    int_type underflow() override;
    std::streamsize xsgetn(char* bytes, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

  private:
    Handle file_;
    std::uint32_t position_ = 0;  // of the file pointer
    char byte_ = 0;               // the one byte underflow holds
};

}  // namespace heightconv::system
