#include "heightconv/convert/image_sink.h"

#include <algorithm>
#include <cstring>

#include "heightconv/system/binary_streams.h"

namespace heightconv {
namespace {

// A write per row costs far more than gathering the rows, and a block that
// starts on a page boundary at a file offset that is one too is copied fastest.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

bool OutputSink::Open(const std::string& destName) {
    toStandardOutput_ = destName == "-";
    if (toStandardOutput_) {
        system::UseBinaryMode(stdout);
    } else if (!file_.Open(destName.c_str())) {
        return false;
    }
    // Without memory for a block every piece goes out as it comes.
    block_ = AllocateAlignedBuffer(kBlockBytes);
    return true;
}

void OutputSink::Send(const char* bytes, std::size_t count) {
    if (!toStandardOutput_) {
        file_.Write(bytes, count);
    } else if (!failed_ && std::fwrite(bytes, 1, count, stdout) != count) {
        failed_ = true;
    }
}

void OutputSink::Write(const char* bytes, std::size_t count) {
    if (!block_) {
        Send(bytes, count);
        return;
    }
    while (count > 0) {
        const std::size_t part = std::min(count, kBlockBytes - filled_);
        std::memcpy(block_.get() + filled_, bytes, part);
        filled_ += part;
        bytes += part;
        count -= part;
        if (filled_ == kBlockBytes) Flush();
    }
}

void OutputSink::Flush() {
    if (filled_ > 0) Send(block_.get(), filled_);
    filled_ = 0;
}

system::FileError OutputSink::Error() const {
    if (toStandardOutput_) return system::FileError::None;  // stdio tells no reason
    return file_.Error();
}

bool OutputSink::Commit() {
    Flush();
    if (toStandardOutput_) return std::fflush(stdout) == 0 && !failed_ && !std::ferror(stdout);
    return file_.Commit();
}

}  // namespace heightconv
