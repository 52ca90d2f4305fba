/*
 * Turns a RAW to TGA request into a HeightmapJob, runs it through ConvertHeightmap and, when that
 * fails, copies the report's text and cause into two globals. A success does not clear those
 * globals, so they mean something only right after a false return. The stream helpers stand apart
 * from that path: one measures a source stream, the other puts out header fields byte by byte.
 */
#include "heightconv/convert/raw_to_tga.h"

#include <istream>
#include <limits>
#include <ostream>

std::string g_lastError;
heightconv::system::FileError g_lastErrorCause = heightconv::system::FileError::None;

namespace heightconv {
namespace {

void WriteByte(std::ostream& stream, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    stream.write(&byte, 1);
}

// Low byte first whatever the machine's own order: 513 (0x0201) goes out as 01 02.
void WriteLittleEndian16(std::ostream& stream, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    stream.write(bytes, 2);
}

}  // namespace

HeightmapJob PlainTgaJob(const std::string& source, const std::string& dest, std::int32_t width,
                         std::int32_t height) {
    HeightmapJob job;
    job.source = source;
    job.dest = dest;
    job.crop.width = width;
    job.crop.height = height;
    job.format = ImageFormat::kTga;
    job.plainForm = true;
    return job;
}

std::int32_t GetStreamSize(std::istream& stream) {
    if (!stream.seekg(0, std::ios::end)) {
        // The failed seek leaves an error flag set that would make later reads fail too, so it is
        // cleared.
        stream.clear();
        return 0;
    }
    const std::streamoff end = stream.tellg();
    // Rewinding before the checks on end lets the too-large return leave the stream at its start
    // as well.
    stream.seekg(0, std::ios::beg);
    if (end < 0) {
        stream.clear();
        return 0;
    }
    // 2147483647 bytes still fit; one byte more gives -1.
    if (end > std::numeric_limits<std::int32_t>::max()) return -1;
    return static_cast<std::int32_t>(end);
}

void WriteTgaHeader(std::ostream& stream, const TgaHeader& header) {
    WriteByte(stream, header.idLength);
    WriteByte(stream, header.colorMapType);
    WriteByte(stream, header.imageType);
    WriteLittleEndian16(stream, header.colorMapFirst);
    WriteLittleEndian16(stream, header.colorMapLength);
    WriteByte(stream, header.colorMapDepth);
    WriteLittleEndian16(stream, header.xOrigin);
    WriteLittleEndian16(stream, header.yOrigin);
    WriteLittleEndian16(stream, header.width);
    WriteLittleEndian16(stream, header.height);
    WriteByte(stream, header.pixelDepth);
    WriteByte(stream, header.imageDescriptor);
}

}  // namespace heightconv

bool ConvertRawToTga(const char* sourcePath, const char* destPath, std::int32_t width,
                     std::int32_t height) {
    heightconv::ConversionReport report;
    // The paths become std::string here, so neither may be null.
    if (heightconv::ConvertHeightmap(heightconv::PlainTgaJob(sourcePath, destPath, width, height),
                                     report))
        return true;
    g_lastError = report.error;
    g_lastErrorCause = report.cause;
    return false;
}
