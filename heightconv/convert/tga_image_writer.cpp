/*
 * Builds the header in memory and takes the row buffer before the first write, so a false return
 * leaves the sink untouched.
 */
#include <memory>
#include <new>
#include <sstream>

#include "heightconv/convert/image_writers.h"
#include "heightconv/convert/raw_to_tga.h"

namespace heightconv {

bool WriteTgaImage(const GrayRows& rows, ImageSink& sink) {
    TgaHeader header;
    header.width = static_cast<std::uint16_t>(rows.Width());
    header.height = static_cast<std::uint16_t>(rows.Height());
    std::ostringstream bytes(std::ios::out | std::ios::binary);
    WriteTgaHeader(bytes, header);
    const std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rows.RowBytes()]);
    if (!row) return false;
    const std::string headerBytes = bytes.str();
    sink.Write(headerBytes.data(), headerBytes.size());
    // The image's last row goes out first: with a height of 3 the order is 2, 1, 0, and the signed
    // counter lets the loop end below zero.
    for (std::int32_t y = rows.Height() - 1; y >= 0; --y) {
        // An 8-bit map's rows go out as they are, copied once, into the block.
        const unsigned char* same = rows.RowAsItIs(y);
        if (!same) {
            rows.Row(y, row.get());
            same = row.get();
        }
        sink.Write(same, rows.RowBytes());
    }
    return true;
}

}  // namespace heightconv
