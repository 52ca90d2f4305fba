/*
 * Works out where the samples lie in a source of a given byte count, and words the warning or
 * error when the count does not fit. LocateSamples checks the header, then either takes the given
 * width and height or, when the width is 0, lets LocateSquare derive a square from the size. Too
 * few bytes are an error, while spare bytes only give a warning. The layout is filled in step by
 * step, so it is complete only after a true return.
 */
#include "heightconv/convert/sample_layout.h"

#include <algorithm>
#include <limits>

#include "heightconv/convert/square_side.h"

namespace heightconv {
namespace {

std::string DescribeMap(std::int64_t width, std::int64_t height, int depth) {
    return std::to_string(depth) + "-bit " + std::to_string(width) + " x " +
           std::to_string(height) + " map";
}

std::string Bytes(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Expects a header no larger than the file, which LocateSamples has checked, and a depth of at
// least 8, since the depth in bytes is a divisor.
bool LocateSquare(std::int64_t bytes, const SourceDescription& description, SampleLayout& layout,
                  std::string& warning, std::string& error) {
    const int sampleBytes = description.depth / 8;
    // Integer division drops an incomplete last sample: 526339 bytes at 16 bits give 263169
    // samples, a side of 513 and one byte left over.
    const std::int64_t samples = (bytes - description.header) / sampleBytes;
    const std::int64_t side = SquareSide(samples);
    // Checked before the side is narrowed to 32 bits, where a larger one would lose its value.
    if (side > std::numeric_limits<std::int32_t>::max()) {
        error = "holds " + Bytes(bytes) + ", too many for one map";
        return false;
    }
    layout.width = layout.height = static_cast<std::int32_t>(side);
    const std::int64_t used = side * side * sampleBytes;
    if (description.headerGiven) {
        // The samples start right after the header; what the square leaves
        // at the end is ignored.
        layout.header = description.header;
        // With 1000 bytes, 8-bit samples and a given header of 10, the side is 31, the square uses
        // 961 bytes and the last 29 are ignored.
        const std::int64_t ignored = bytes - description.header - used;
        if (ignored > 0)
            warning = "holds " + Bytes(bytes) + ", more than the " +
                      std::to_string(description.header + used) + " of " +
                      (description.depth == 8 ? "an " : "a ") +
                      DescribeMap(side, side, description.depth) + " after " +
                      Bytes(description.header) + " of header: the last " + Bytes(ignored) +
                      " are ignored";
        return true;
    }
    // As with 8-bit samples, the square is the end of the file.
    layout.header = bytes - used;
    // Without a given header the spare bytes go in front: 1000 bytes of 8-bit samples put the 31 x
    // 31 square at offset 39.
    const std::int64_t skipped = layout.header - description.header;
    if (skipped > 0) {
        warning = Bytes(bytes) + " are no square of " + std::to_string(description.depth) +
                  "-bit samples: " + Bytes(skipped) + " skipped, read as " + std::to_string(side) +
                  " x " + std::to_string(side);
        const SquareReading reading = ReadAsSquare(bytes - description.header);
        // The hint appears only when the depth was not given and the 8-bit reading left bytes
        // over, so a file that is an exact 8-bit square is read without it.
        if (description.depth == 8 && !description.depthGiven && reading.sixteenBitSide > 0)
            warning += "; looks like a " +
                       DescribeMap(reading.sixteenBitSide, reading.sixteenBitSide, 16) +
                       ": use --depth 16";
    }
    return true;
}

}  // namespace

// The warning is written only when there is something to say and is not cleared here, so the
// caller should pass it in empty.
bool LocateSamples(std::int64_t bytes, const SourceDescription& description, SampleLayout& layout,
                   std::string& warning, std::string& error) {
    layout = SampleLayout{};
    layout.bytesPerSample = description.depth / 8;
    layout.bigEndian = description.bigEndian;
    // Comes first so that the later subtractions of the header from the size cannot go negative.
    if (description.header > bytes) {
        error = "holds " + Bytes(bytes) + ", fewer than its " + Bytes(description.header) +
                " of header";
        return false;
    }
    if (description.width == 0) return LocateSquare(bytes, description, layout, warning, error);

    layout.header = description.header;
    layout.width = description.width;
    layout.height = description.height;
    // Both sizes are 32-bit, so only the sum with a huge header can overflow.
    if (static_cast<double>(layout.SampleBytes()) + static_cast<double>(description.header) >
        static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) {
        error = "a header of " + Bytes(description.header) + " and a " +
                DescribeMap(description.width, description.height, description.depth) +
                " are more than any file holds";
        return false;
    }
    // Cannot overflow after the check above, which adds in floating point and stops at half the
    // 64-bit range, far beyond any rounding error.
    const std::int64_t needed = description.header + layout.SampleBytes();
    const std::string what =
        std::string(description.depth == 8 ? "an " : "a ") +
        DescribeMap(description.width, description.height, description.depth) +
        (description.header > 0 ? " after " + Bytes(description.header) + " of header"
                                : std::string());
    // A 16-bit map of 100 x 50 after a 16-byte header needs 10016 bytes: 10015 are refused, 10020
    // pass with a warning about the last 4.
    if (bytes < needed) {
        error =
            "holds " + Bytes(bytes) + ", fewer than the " + std::to_string(needed) + " of " + what;
        return false;
    }
    if (bytes > needed)
        warning = "holds " + Bytes(bytes) + ", more than the " + std::to_string(needed) + " of " +
                  what + ": the last " + Bytes(bytes - needed) + " are ignored";
    return true;
}

}  // namespace heightconv
