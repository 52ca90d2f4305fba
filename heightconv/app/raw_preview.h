// The open dialog's look at a RAW heightmap: a grayscale thumbnail of its
// square and its side as text ("128 x 128").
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
