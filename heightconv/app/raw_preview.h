// The open dialog's look at a RAW heightmap: a grayscale thumbnail of its
// square and what the conversion reads as text: "128 x 128" for a perfect
// square, "724 x 724, 112 skipped" for a file with bytes before its square,
// and below that the likely reading when the file is a square of 16-bit
// samples ("16-bit 512 x 512?"), which the thumbnail then shows.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

#include "heightconv/dialogkit/backend.h"

namespace heightconv {

// The thumbnail's side in pixels: larger maps are sampled, smaller ones
// enlarged, nearest sample each.
inline constexpr int kPreviewSide = 128;

// The thumbnail of the square in `source`, a RAW heightmap of `size` bytes.
// Reads at most kPreviewSide * kPreviewSide samples, one by one where the
// square is larger, so a huge map costs no more than a small one. False (and
// `preview` unchanged) for an empty map or a failed read.
bool MakeRawPreview(std::istream& source, std::int32_t size, dialogkit::FilePreview& preview);

// The same for the file at `path`; false for anything that is no readable
// regular file, which then shows no preview.
bool MakeRawFilePreview(const std::string& path, dialogkit::FilePreview& preview);

}  // namespace heightconv
