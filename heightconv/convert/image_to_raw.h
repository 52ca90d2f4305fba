// An image back to a RAW heightmap, the reverse of raw2tga: the PNG, PGM or
// TGA SOURCE (see gray_image_readers.h; "-": standard input, read whole) to
// headerless samples of 8 or 16 bits in either byte order, after a header of
// N zero bytes if asked, at DEST ("-": standard output). DEST is replaced
// only when the whole RAW is written and every check of the image (its
// CRCs, its zlib stream's Adler-32, its end) has passed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/convert/image_sink.h"

namespace heightconv {

struct ImageToRawJob {
    std::string source;
    std::string dest;
    int depth = 0;  // 8 or 16 bits a sample; 0: as many as the image holds
    bool bigEndian = false;
    std::uint64_t header = 0;  // zero bytes before the samples
};

// Texts begin with the file they are about; the caller adds its own name.
bool ConvertImageToRaw(const ImageToRawJob& job, ConversionReport& report);

// The same on bytes in memory, into `sink`; the job's names only name things
// in the texts.
bool ConvertImageBytesToRaw(const unsigned char* bytes, std::size_t size, const ImageToRawJob& job,
                            ImageSink& sink, ConversionReport& report);

// A sample at `from` bits as `to` bits: 8 to 16 is v x 257, 16 to 8
// round(v x 255 / 65535), as raw2tga scales.
inline std::uint32_t RawLevel(std::uint32_t sample, int from, int to) {
    if (from == to) return sample;
    return to == 16 ? sample * 257 : (sample + 128) / 257;
}

}  // namespace heightconv
