// Where an encoded image goes. Writers hand over bytes in whatever pieces
// suit them; OutputSink gathers them into large page-aligned blocks for the
// destination file (replaced only when complete) or standard output, both
// through the converter's file services.
#pragma once

#include <cstddef>
#include <string>

#include "heightconv/convert/aligned_buffer.h"
#include "heightconv/convert/replacing_output.h"

namespace heightconv {

class ImageSink {
  public:
    virtual ~ImageSink() = default;
    virtual void Write(const char* bytes, std::size_t count) = 0;
    void Write(const unsigned char* bytes, std::size_t count) {
        Write(reinterpret_cast<const char*>(bytes), count);
    }
};

// Collects the image in memory.
class MemorySink : public ImageSink {
  public:
    void Write(const char* bytes, std::size_t count) override { bytes_.append(bytes, count); }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

class OutputSink : public ImageSink {
  public:
    // "-" is standard output (unless `dashIsStandardOutput` is false: the
    // four-argument form takes it for a name). False when the destination
    // cannot be created.
    bool Open(const std::string& destName, bool dashIsStandardOutput = true);
    void Write(const char* bytes, std::size_t count) override;
    // Everything written reached the destination, which now holds it.
    bool Commit();
    // Why Open or Commit failed, for the message.
    system::FileError Error() const;

  private:
    void Flush();
    void Send(const char* bytes, std::size_t count);

    ReplacingOutput file_;
    AlignedBuffer block_{nullptr, AlignedBufferDeleter{std::align_val_t{kPageBytes}}};
    std::size_t capacity_ = 0;
    std::size_t filled_ = 0;
};

}  // namespace heightconv
