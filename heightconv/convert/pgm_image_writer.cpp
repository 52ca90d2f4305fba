/*
 * Writes a binary PGM: a text header, then the rows from first to last. A row the source can hand
 * out as it is goes straight to the sink; others are built in one reused buffer.
 */
#include <memory>
#include <new>
#include <string>

#include "heightconv/convert/image_writers.h"

namespace heightconv {

// False only when the row buffer cannot be allocated; the sink's writes are not checked here.
bool WritePgmImage(const GrayRows& rows, ImageSink& sink) {
    const std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rows.RowBytes()]);
    if (!row) return false;
    const std::string header = "P5\n" + std::to_string(rows.Width()) + " " +
                               std::to_string(rows.Height()) + "\n" +
                               (rows.Depth() == 16 ? "65535" : "255") + "\n";
    sink.Write(header.data(), header.size());
    for (std::int32_t y = 0; y < rows.Height(); ++y) {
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
