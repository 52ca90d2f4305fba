#include "heightconv/convert/sample_rows.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "heightconv/convert/narrow_path.h"

namespace heightconv {
namespace {

// Small enough to stay in the processor's cache between the read and the
// conversion, large enough that the calls cost little.
constexpr std::int64_t kLoadBytes = std::int64_t{1} << 20;

}  // namespace

bool FileSampleRows::Open(const std::string& name, std::string& error) {
    // A FIFO would block for ever, and neither it nor a device nor a folder
    // is a heightmap.
    std::error_code status;
    const std::filesystem::file_type type =
        std::filesystem::status(PathFromNarrow(name), status).type();
    if (!status && type != std::filesystem::file_type::regular) {
        error = "is not a regular file";
        return false;
    }
    file_.open(PathFromNarrow(name), std::ios::in | std::ios::binary);
    if (!file_.is_open()) {
        error = "could not be opened";
        return false;
    }
    file_.seekg(0, std::ios::end);
    const std::streamoff end = file_.tellg();
    file_.seekg(0, std::ios::beg);
    if (end < 0) {
        error = "could not be measured";
        return false;
    }
    size_ = end;
    return true;
}

bool FileSampleRows::Start(const SampleLayout& layout, std::int64_t first, std::int64_t last) {
    layout_ = layout;
    first_ = first;
    last_ = last;
    rowBytes_ = std::int64_t{layout.width} * layout.bytesPerSample;
    rowsPerLoad_ = std::max<std::int64_t>(1, kLoadBytes / std::max<std::int64_t>(1, rowBytes_));
    rowsPerLoad_ = std::min(rowsPerLoad_, last - first + 1);
    if (static_cast<std::uint64_t>(rowsPerLoad_ * rowBytes_) >
        std::numeric_limits<std::size_t>::max() / 2)
        return false;
    buffer_ = AllocateAlignedBuffer(static_cast<std::size_t>(rowsPerLoad_ * rowBytes_));
    loadedCount_ = 0;
    return buffer_ != nullptr;
}

bool FileSampleRows::Load(std::int64_t from, std::int64_t count) {
    loaded_ = from;
    loadedCount_ = count;
    const std::int64_t bytes = count * rowBytes_;
    file_.clear();
    file_.seekg(layout_.header + from * rowBytes_);
    file_.read(buffer_.get(), static_cast<std::streamsize>(bytes));
    if (file_.gcount() == bytes) return true;
    std::memset(buffer_.get(), 0, static_cast<std::size_t>(bytes));
    return false;
}

const unsigned char* FileSampleRows::Row(std::int64_t y) {
    if (loadedCount_ == 0 || y < loaded_ || y >= loaded_ + loadedCount_) {
        // Going up, the rows below are done: load the ones above, and the
        // other way round.
        const bool upwards = loadedCount_ > 0 && y < loaded_;
        std::int64_t from = upwards ? std::max(first_, y - rowsPerLoad_ + 1) : y;
        const std::int64_t to = std::min(last_, from + rowsPerLoad_ - 1);
        if (!upwards) from = std::max(first_, std::min(from, to - rowsPerLoad_ + 1));
        if (!Load(from, to - from + 1)) failed_ = true;
    }
    return reinterpret_cast<const unsigned char*>(buffer_.get()) + (y - loaded_) * rowBytes_;
}

void SampleRange(SampleRows& rows, const SampleLayout& layout, std::uint32_t& low,
                 std::uint32_t& high) {
    low = 0xFFFF;
    high = 0;
    SampleLayout inRow = layout;
    inRow.header = 0;
    for (std::int64_t y = 0; y < layout.height; ++y) {
        const unsigned char* row = rows.Row(y);
        for (std::int64_t x = 0; x < layout.width; ++x) {
            const std::uint32_t sample = SampleAt(row, inRow, x, 0);
            low = std::min(low, sample);
            high = std::max(high, sample);
        }
    }
    if (low > high) low = high;
}

}  // namespace heightconv
