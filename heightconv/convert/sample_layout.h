// Where the samples of a RAW heightmap lie in its bytes: a lead-in to skip,
// then `height` rows of `width` samples, each of one or two bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace heightconv {

struct SampleLayout {
    std::int64_t header = 0;  // bytes before the first sample
    std::int32_t width = 0;
    std::int32_t height = 0;
    int bytesPerSample = 1;  // 1 or 2
    bool bigEndian = false;  // for two-byte samples

    std::int64_t SampleBytes() const { return std::int64_t{width} * height * bytesPerSample; }
};

// What the user says about the source; the sizes stay unset (0) for the square
// rule: the largest square of samples that ends at the end of the file, or,
// when a header is given, that starts right after it.
struct SourceDescription {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t header = 0;
    bool headerGiven = false;  // --header: the samples start right after it
    int depth = 8;             // bits per sample, 8 or 16
    bool depthGiven = false;   // --depth: no hint about another depth
    bool bigEndian = false;
};

// Where the samples of a source of `bytes` bytes are. False with `error` set
// when they do not fit; `warning` is set (and true returned) when the bytes
// are more than the samples need, or when the square rule skips some.
bool LocateSamples(std::int64_t bytes, const SourceDescription& description, SampleLayout& layout,
                   std::string& warning, std::string& error);

inline std::uint32_t SampleAt(const unsigned char* bytes, const SampleLayout& layout,
                              std::int64_t x, std::int64_t y) {
    const unsigned char* at =
        bytes + layout.header + (y * layout.width + x) * layout.bytesPerSample;
    if (layout.bytesPerSample == 1) return at[0];
    return layout.bigEndian ? (std::uint32_t{at[0]} << 8 | at[1])
                            : (std::uint32_t{at[1]} << 8 | at[0]);
}

}  // namespace heightconv
