/*
 * Serves the rows of a RAW file from one buffer that holds a run of consecutive rows, and finds
 * the lowest and highest sample of a map. Open has to succeed first, since it holds the file and
 * its size; Start then fixes the range of rows and the buffer, and Row reads a new run when the
 * wanted row lies outside the current one. A failed read does not stop Row, so callers learn of it
 * from Failed once they have used the rows.
 */
#include "heightconv/convert/sample_rows.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/convert/replacing_output.h"
#include "heightconv/system/file_services.h"

namespace heightconv {
namespace {

// Small enough to stay in the processor's cache between the read and the
// conversion, large enough that the calls cost little.
constexpr std::int64_t kLoadBytes = std::int64_t{1} << 20;

}  // namespace

bool FileSampleRows::Open(const std::string& name, std::string& error) {
    // A FIFO would block for ever, and neither it nor a device nor a folder
    // is a heightmap.
    system::PathKind kind = system::PathKind::Missing;
    // A name that is missing or cannot be examined goes on to the open, whose error then gives the
    // reason.
    if (system::Files().Examine(name.c_str(), &kind) && kind != system::PathKind::File &&
        kind != system::PathKind::Missing) {
        error = "is not a regular file";
        // What the open of such a name says (file_services.h).
        error_ = system::FileError::AccessDenied;
        return false;
    }
    if (!file_.Open(name.c_str(), system::Access::Read, system::Share::Read,
                    system::Disposition::OpenExisting)) {
        error_ = system::Files().LastError();
        error = "could not be opened" + Because(error_);
        return false;
    }
    std::uint32_t size = 0;
    if (!system::Files().Size(file_.Get(), &size)) {
        error_ = system::Files().LastError();
        error = error_ == system::FileError::TooLarge ? "is 4 GiB or larger"
                                                      : "could not be measured" + Because(error_);
        return false;
    }
    size_ = size;
    return true;
}

bool FileSampleRows::Start(const SampleLayout& layout, std::int64_t first, std::int64_t last,
                           bool whole) {
    layout_ = layout;
    first_ = first;
    last_ = last;
    rowBytes_ = std::int64_t{layout.width} * layout.bytesPerSample;
    // Rows of 6000 bytes give 174 to a load. A row longer than kLoadBytes would give 0 and is
    // raised to 1, and the inner maximum keeps a width of 0 from dividing by zero.
    rowsPerLoad_ = std::max<std::int64_t>(1, kLoadBytes / std::max<std::int64_t>(1, rowBytes_));
    rowsPerLoad_ = whole ? last - first + 1 : std::min(rowsPerLoad_, last - first + 1);
    // Compared in 64 bits before the casts below, where a 32-bit size_t would cut the product down
    // to a buffer too small for the rows.
    if (static_cast<std::uint64_t>(rowsPerLoad_ * rowBytes_) >
        std::numeric_limits<std::size_t>::max() / 2)
        return false;
    buffer_ = AllocateAlignedBuffer(static_cast<std::size_t>(rowsPerLoad_ * rowBytes_));
    loadedCount_ = 0;
    return buffer_ != nullptr;
}

bool FileSampleRows::Load(std::int64_t from, std::int64_t count) {
    // Noted before the read, so a run that fails counts as loaded and is not read again for each
    // of its rows.
    loaded_ = from;
    loadedCount_ = count;
    const std::int64_t bytes = count * rowBytes_;
    // Open measured the file in 32 bits, so every offset and count here fits.
    const auto offset = static_cast<std::uint32_t>(layout_.header + from * rowBytes_);
    std::uint32_t now = 0;
    std::uint32_t done = 0;
    if (system::Files().Seek(file_.Get(), offset, &now) && now == offset &&
        system::Files().Read(file_.Get(), buffer_.get(), static_cast<std::uint32_t>(bytes),
                             &done) &&
        done == bytes) {
        return true;
    }
    error_ = system::Files().LastError();
    // Whatever part did arrive is cleared too; failed_ alone tells these rows from real zeros.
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
        // Pulls a start near the end back to a full load. With rows 0 to 99 and 10 to a load, a
        // first call for row 99 loads 90 to 99, and the later call for 89 loads 80 to 89.
        if (!upwards) from = std::max(first_, std::min(from, to - rowsPerLoad_ + 1));
        if (!Load(from, to - from + 1)) failed_ = true;
    }
    return reinterpret_cast<const unsigned char*>(buffer_.get()) + (y - loaded_) * rowBytes_;
}

bool FileSampleRows::SameFileAs(const std::string& dest, bool& same) const {
    return LeadsToOpenedFile(file_.Get(), dest.c_str(), same);
}

void SampleRange(SampleRows& rows, const SampleLayout& layout, std::uint32_t& low,
                 std::uint32_t& high) {
    low = 0xFFFF;
    high = 0;
    SampleLayout inRow = layout;
    // Row already points past the header, so skipping it again would read the wrong bytes.
    inRow.header = 0;
    for (std::int64_t y = 0; y < layout.height; ++y) {
        const unsigned char* row = rows.Row(y);
        for (std::int64_t x = 0; x < layout.width; ++x) {
            const std::uint32_t sample = SampleAt(row, inRow, x, 0);
            low = std::min(low, sample);
            high = std::max(high, sample);
        }
    }
    // Without any samples low is still 0xFFFF and high 0; both become 0.
    if (low > high) low = high;
}

}  // namespace heightconv
