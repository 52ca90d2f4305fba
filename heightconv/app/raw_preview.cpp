#include "heightconv/app/raw_preview.h"

#include <istream>
#include <string>
#include <vector>

#include "heightconv/app/map_guess.h"
#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/convert/square_side.h"
#include "heightconv/system/file_stream_buffer.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv {
namespace {

// Where the thumbnail's samples lie: `side` x `side` of them from `base`,
// `stride` bytes apart, each shown by the byte at `shown` within it.
struct ThumbnailSource {
    std::int64_t base = 0;
    std::int64_t side = 0;
    int stride = 1;
    int shown = 0;
};

// Reads the samples of the square that the thumbnail's grid falls on.
bool SampleSquare(std::istream& source, const ThumbnailSource& map,
                  std::vector<std::uint8_t>& gray) {
    const std::int64_t side = map.side;
    const std::int64_t squareBytes = side * side * map.stride;
    std::vector<char> square;
    if (side <= kPreviewSide) {
        // No bigger than the thumbnail itself: one read.
        square.resize(static_cast<std::size_t>(squareBytes));
        source.seekg(map.base);
        if (!source.read(square.data(), static_cast<std::streamsize>(square.size()))) return false;
    }
    gray.resize(static_cast<std::size_t>(kPreviewSide) * kPreviewSide);
    for (int y = 0; y < kPreviewSide; ++y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * side / kPreviewSide;
        for (int x = 0; x < kPreviewSide; ++x) {
            const std::int64_t column = static_cast<std::int64_t>(x) * side / kPreviewSide;
            const std::int64_t offset = (row * side + column) * map.stride + map.shown;
            char sample = 0;
            if (!square.empty()) {
                sample = square[static_cast<std::size_t>(offset)];
            } else if (!source.seekg(map.base + offset) || !source.get(sample)) {
                return false;
            }
            gray[static_cast<std::size_t>(y) * kPreviewSide + x] =
                static_cast<std::uint8_t>(sample);
        }
    }
    return true;
}

std::string SquareText(std::int64_t side) {
    return std::to_string(side) + " x " + std::to_string(side);
}

}  // namespace

bool MakeRawPreview(std::istream& source, std::int32_t size, dialogkit::FilePreview& preview) {
    const SquareReading reading = ReadAsSquare(size);
    if (reading.side <= 0) return false;
    // What the conversion reads: the square at the end of the file.
    ThumbnailSource map{reading.skipped, reading.side, 1, 0};
    std::string caption = SquareText(reading.side);
    if (reading.skipped > 0) caption += ", " + std::to_string(reading.skipped) + " skipped";
    const MapGuess guess = GuessMap(source, size);
    if (guess.sixteenBit && guess.eightBitWide) {
        caption += "\n16-bit " + SquareText(guess.side) + " or 8-bit " +
                   std::to_string(2 * guess.side) + " x " + std::to_string(guess.side) + "?";
    } else if (guess.sixteenBit) {
        caption += "\n16-bit " + SquareText(guess.side) + (guess.bigEndian ? " big-endian?" : "?");
        // Drawn as that map, by the high byte of each sample: its low bytes
        // alone are noise.
        map = ThumbnailSource{0, guess.side, 2, guess.bigEndian ? 0 : 1};
    } else if (guess.eightBitWide) {
        caption +=
            "\n8-bit " + std::to_string(2 * guess.side) + " x " + std::to_string(guess.side) + "?";
    }
    std::vector<std::uint8_t> gray;
    if (!SampleSquare(source, map, gray)) return false;
    preview.width = kPreviewSide;
    preview.height = kPreviewSide;
    preview.gray = std::move(gray);
    preview.caption = std::move(caption);
    return true;
}

bool MakeRawFilePreview(const std::string& path, dialogkit::FilePreview& preview) {
    // Only regular files: opening a pipe or a device could block or never end.
    system::ScopedFile file;
    if (!file.Open(path.c_str(), system::Access::Read, system::Share::Read,
                   system::Disposition::OpenExisting)) {
        return false;
    }
    // Unbuffered, so each sample of a large map reads one byte, not a buffer.
    system::FileStreamBuffer buffer(file.Get());
    std::istream source(&buffer);
    const std::int32_t size = GetStreamSize(source);
    return size > 0 && MakeRawPreview(source, size, preview);
}

}  // namespace heightconv
