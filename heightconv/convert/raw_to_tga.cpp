#include "heightconv/convert/raw_to_tga.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <sstream>

#include "heightconv/convert/aligned_buffer.h"
#include "heightconv/convert/replacing_output.h"
#include "heightconv/convert/square_side.h"
#include "heightconv/system/scoped_handles.h"

std::string g_lastError;

namespace heightconv {
namespace {

constexpr const char* kCouldNotOpenSource = "Error! Could not open source file";
constexpr const char* kIllegalSize =
    "Error! Illegal destination size. Size cannot be larger than the original.";
constexpr const char* kCouldNotReadSource = "Error! Could not read source file";
constexpr const char* kNoMemoryForSource = "Error! Not enough memory to read the source file";
constexpr const char* kCouldNotCreateOutput = "Error! Could not create output file";
constexpr const char* kCouldNotWriteOutput = "Error! Could not write output file";
constexpr const char* kSourceTooLarge = "Error! Source file is too large (2 GiB or more)";

// A whole number of pages; each write ends on a multiple of it in the file.
constexpr std::size_t kWriteBlockBytes = std::size_t{1} << 20;

bool Fail(const char* text) {
    g_lastError = text;
    return false;
}

void WriteByte(std::ostream& stream, std::uint8_t value) {
    const char byte = static_cast<char>(value);
    stream.write(&byte, 1);
}

void WriteLittleEndian16(std::ostream& stream, std::uint16_t value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    stream.write(bytes, 2);
}

// Reads exactly `size` bytes of `source` into `buffer`.
bool ReadWholeSource(system::Handle source, char* buffer, std::int32_t size) {
    std::uint32_t done = 0;
    const auto count = static_cast<std::uint32_t>(size);
    return system::Files().Read(source, buffer, count, &done) && done == count;
}

// Gathers the file's bytes into page-aligned blocks, each byte at the offset
// within its page that it will have in the file, and writes every block that
// fills. A system call per row costs far more than copying the row, and the
// system copies data that is shifted against the file's pages several times
// slower.
class BlockWriter {
  public:
    BlockWriter(heightconv::ReplacingOutput& dest, char* block) : dest_(dest), block_(block) {}

    void Append(const char* bytes, std::size_t count) {
        while (count > 0) {
            const std::size_t part = std::min(count, kWriteBlockBytes - filled_);
            std::memcpy(block_ + filled_, bytes, part);
            filled_ += part;
            bytes += part;
            count -= part;
            if (filled_ == kWriteBlockBytes) Flush();
        }
    }

    void Flush() {
        if (filled_ > 0) dest_.Write(block_, filled_);
        filled_ = 0;
    }

  private:
    heightconv::ReplacingOutput& dest_;
    char* block_;
    std::size_t filled_ = 0;
};

// The header's 18 bytes as WriteTgaHeader puts them on a stream.
std::string HeaderBytes(std::int32_t width, std::int32_t height) {
    TgaHeader header;
    header.width = static_cast<std::uint16_t>(width);
    header.height = static_cast<std::uint16_t>(height);
    std::ostringstream bytes(std::ios::out | std::ios::binary);
    WriteTgaHeader(bytes, header);
    return bytes.str();
}

// Writes the header and then the first `width` samples of square rows
// height - 1 down to 0. Without memory for a block the rows go out one by one.
void WriteTga(heightconv::ReplacingOutput& dest, const char* square, std::int32_t side,
              std::int32_t width, std::int32_t height) {
    const std::string header = HeaderBytes(width, height);
    const heightconv::AlignedBuffer block = heightconv::AllocateAlignedBuffer(kWriteBlockBytes);
    if (!block) {
        dest.Write(header.data(), header.size());
        for (std::int32_t row = height - 1; row >= 0; --row) {
            dest.Write(square + std::ptrdiff_t{row} * side, static_cast<std::size_t>(width));
        }
        return;
    }
    BlockWriter writer(dest, block.get());
    writer.Append(header.data(), header.size());
    for (std::int32_t row = height - 1; row >= 0; --row) {
        writer.Append(square + std::ptrdiff_t{row} * side, static_cast<std::size_t>(width));
    }
    writer.Flush();
}

}  // namespace

std::int32_t GetStreamSize(std::istream& stream) {
    if (!stream.seekg(0, std::ios::end)) {
        stream.clear();
        return 0;
    }
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (end < 0) {
        stream.clear();
        return 0;
    }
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
    using namespace heightconv;
    // Only a regular file opens: a FIFO, a device or a folder is no
    // heightmap, and a FIFO would block the read for ever.
    system::ScopedFile source;
    if (!source.Open(sourcePath, system::Access::Read, system::Share::Read,
                     system::Disposition::OpenExisting)) {
        return Fail(kCouldNotOpenSource);
    }
    std::uint32_t measured = 0;
    if (!system::Files().Size(source.Get(), &measured)) {
        return Fail(system::Files().LastError() == system::FileError::TooLarge
                        ? kSourceTooLarge
                        : kCouldNotReadSource);
    }
    // A wrapped size would crop the wrong bytes of the file.
    if (measured > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
        return Fail(kSourceTooLarge);
    const auto size = static_cast<std::int32_t>(measured);
    const auto side = static_cast<std::int32_t>(SquareSide(size));

    if (width > side || height > side || height < 1 || width < 1) return Fail(kIllegalSize);
    // Told before the source is read, in the order the checks have always
    // had: an empty name and a folder are no file to create.
    if (destPath[0] == '\0' || IsFolderDestination(destPath)) return Fail(kCouldNotCreateOutput);

    // Read whole and closed before the destination is opened: the
    // destination may be the source itself, which the replacement holds
    // exclusively and which Windows cannot replace while it is open.
    const AlignedBuffer samples = AllocateAlignedBuffer(static_cast<std::size_t>(size));
    if (!samples) return Fail(kNoMemoryForSource);
    if (!ReadWholeSource(source.Get(), samples.get(), size)) return Fail(kCouldNotReadSource);
    source.Close();

    // The TGA is written beside the destination and takes its place only
    // when complete, so no failure or kill loses the old destination, which
    // may be the source itself.
    ReplacingOutput dest;
    if (!dest.Open(destPath)) return Fail(kCouldNotCreateOutput);

    // The square is the last side * side bytes.
    const std::int64_t base = std::int64_t{size} - std::int64_t{side} * side;
    WriteTga(dest, samples.get() + base, side, width, height);
    if (!dest.Commit()) return Fail(kCouldNotWriteOutput);
    return true;
}
