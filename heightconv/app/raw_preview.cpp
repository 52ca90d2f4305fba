#include "heightconv/app/raw_preview.h"

#include <cmath>
#include <istream>
#include <vector>

#include "heightconv/convert/raw_to_tga.h"
#include "heightconv/system/file_stream_buffer.h"
#include "heightconv/system/scoped_handles.h"

namespace heightconv {
namespace {

// As the conversion derives it: exact for every 32-bit size.
std::int32_t SideOf(std::int32_t size) {
    return static_cast<std::int32_t>(std::sqrt(static_cast<double>(size)));
}

// Reads the samples of the square that the thumbnail's grid falls on.
bool SampleSquare(std::istream& source, std::int64_t base, std::int32_t side,
                  std::vector<std::uint8_t>& gray) {
    const std::int64_t squareBytes = static_cast<std::int64_t>(side) * side;
    std::vector<char> square;
    if (side <= kPreviewSide) {
        // No bigger than the thumbnail itself: one read.
        square.resize(static_cast<std::size_t>(squareBytes));
        source.seekg(base);
        if (!source.read(square.data(), static_cast<std::streamsize>(square.size()))) return false;
    }
    gray.resize(static_cast<std::size_t>(kPreviewSide) * kPreviewSide);
    for (int y = 0; y < kPreviewSide; ++y) {
        const std::int64_t row = static_cast<std::int64_t>(y) * side / kPreviewSide;
        for (int x = 0; x < kPreviewSide; ++x) {
            const std::int64_t column = static_cast<std::int64_t>(x) * side / kPreviewSide;
            const std::int64_t offset = row * side + column;
            char sample = 0;
            if (!square.empty()) {
                sample = square[static_cast<std::size_t>(offset)];
            } else if (!source.seekg(base + offset) || !source.get(sample)) {
                return false;
            }
            gray[static_cast<std::size_t>(y) * kPreviewSide + x] =
                static_cast<std::uint8_t>(sample);
        }
    }
    return true;
}

}  // namespace

bool MakeRawPreview(std::istream& source, std::int32_t size, dialogkit::FilePreview& preview) {
    const std::int32_t side = SideOf(size);
    if (side <= 0) return false;
    const std::int64_t base = size - static_cast<std::int64_t>(side) * side;
    std::vector<std::uint8_t> gray;
    if (!SampleSquare(source, base, side, gray)) return false;
    preview.width = kPreviewSide;
    preview.height = kPreviewSide;
    preview.gray = std::move(gray);
    preview.caption = std::to_string(side) + " x " + std::to_string(side);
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
