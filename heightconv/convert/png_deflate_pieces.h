// A PNG's image data as one zlib stream, deflated in pieces on worker
// threads. Each piece is a fixed number of rows, filtered as a block and
// deflated with the previous piece's last 32 KiB as its dictionary, ending
// on a byte boundary (a sync flush), so the pieces join into one stream
// whose Adler-32 is the pieces' combined. The pieces depend only on the
// image, so every thread count writes the same bytes. Rows are read on the
// calling thread only; the workers touch nothing but memory, and only a few
// pieces are in memory at once, whatever the image's size.
#pragma once

#include "heightconv/convert/gray_rows.h"
#include "heightconv/convert/image_sink.h"

namespace heightconv {

// Writes the zlib stream of the filtered rows to `out` with up to `threads`
// workers (fewer when the system will not start more; none for 1). False
// when memory runs out.
bool DeflatePngRows(const GrayRows& rows, unsigned threads, ImageSink& out);

}  // namespace heightconv
