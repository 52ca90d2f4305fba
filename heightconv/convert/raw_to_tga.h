// RAW heightmap to 8-bit grayscale TGA conversion.
//
// A RAW heightmap is a headerless file of 8-bit samples whose last side * side
// bytes form a square, side being the integer square root of the file's size
// (any bytes before the square are skipped). ConvertRawToTga writes the
// top-left width x height corner of that square as an uncompressed grayscale
// TGA, rows bottom-up, so viewers show source row 0 at the top.
//
// Sizes are 32-bit signed: a source of 2 GiB or more is refused.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "heightconv/convert/heightmap_conversion.h"
#include "heightconv/system/file_services.h"

namespace heightconv {

// The 18-byte TGA header. WriteTgaHeader writes it field by field in file
// order, so the record's layout in memory never reaches the file.
struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colorMapType = 0;
    std::uint8_t imageType = 3;  // uncompressed grayscale
    std::uint16_t colorMapFirst = 0;
    std::uint16_t colorMapLength = 0;
    std::uint8_t colorMapDepth = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t pixelDepth = 8;
    std::uint8_t imageDescriptor = 8;  // bits 4 and 5 clear: lower-left origin
};

// Writes the 18 header bytes, 16-bit fields little-endian.
void WriteTgaHeader(std::ostream& stream, const TgaHeader& header);

// ConvertRawToTga's job for the one pipeline (heightmap_conversion.h): the
// top-left width x height corner of the square, with the texts below.
HeightmapJob PlainTgaJob(const std::string& source, const std::string& dest, std::int32_t width,
                         std::int32_t height);

// Size of the stream's file in bytes, 0 when the stream is not open (or cannot
// seek), -1 when the file is 2 GiB or larger and so has no 32-bit size. Leaves
// the stream at offset 0.
std::int32_t GetStreamSize(std::istream& stream);

}  // namespace heightconv

// Text of the last failed conversion; a successful one leaves it unchanged.
// Every text begins with "Error! ".
extern std::string g_lastError;
// What the system said when the last failed conversion failed at a file call
// (access denied, disk full, in use), for a line below g_lastError; None when
// it failed on its own checks.
extern heightconv::system::FileError g_lastErrorCause;

// True when the TGA file has been written; otherwise false with the reason in
// g_lastError. A job of the one pipeline (PlainTgaJob). The checks run in this order: the source
// opens (only a regular file does), its size is measured and the requested size judged against it,
// then the destination. The whole source is read before anything is written, so the source may also
// be the destination. The TGA replaces the destination in one atomic step only when complete
// (ReplacingOutput): every failure, and a kill at any moment, leaves an existing destination as it
// was and no new file where there was none.
bool ConvertRawToTga(const char* sourcePath, const char* destPath, std::int32_t width,
                     std::int32_t height);
