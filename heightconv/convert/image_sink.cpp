#include "heightconv/convert/image_sink.h"

#include <algorithm>
#include <cstring>

namespace heightconv {
namespace {

// A write per row costs far more than gathering the rows, and a block that
// starts on a page boundary at a file offset that is one too is copied fastest.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// The first block: a small image costs no megabyte of memory to fill (nor
// the faults of it), and the writes of a large one still start and end on
// pages.
constexpr std::size_t kFirstBlockBytes = std::size_t{1} << 16;

}  // namespace

bool OutputSink::Open(const std::string& destName, bool dashIsStandardOutput) {
    const bool standardOutput = dashIsStandardOutput && destName == "-";
    if (!(standardOutput ? file_.OpenStandardOutput() : file_.Open(destName.c_str()))) return false;
    // Without memory for a block every piece goes out as it comes.
    block_ = AllocateAlignedBuffer(kFirstBlockBytes);
    capacity_ = kFirstBlockBytes;
    return true;
}

void OutputSink::Send(const char* bytes, std::size_t count) { file_.Write(bytes, count); }

void OutputSink::Write(const char* bytes, std::size_t count) {
    if (!block_) {
        Send(bytes, count);
        return;
    }
    while (count > 0) {
        const std::size_t part = std::min(count, capacity_ - filled_);
        std::memcpy(block_.get() + filled_, bytes, part);
        filled_ += part;
        bytes += part;
        count -= part;
        if (filled_ == capacity_) {
            Flush();
            // A second block fills: the image is a large one.
            if (capacity_ < kBlockBytes) {
                AlignedBuffer larger = AllocateAlignedBuffer(kBlockBytes);
                if (larger) {
                    block_ = std::move(larger);
                    capacity_ = kBlockBytes;
                }
            }
        }
    }
}

void OutputSink::Flush() {
    if (filled_ > 0) Send(block_.get(), filled_);
    filled_ = 0;
}

system::FileError OutputSink::Error() const { return file_.Error(); }

bool OutputSink::Commit() {
    Flush();
    return file_.Commit();
}

}  // namespace heightconv
