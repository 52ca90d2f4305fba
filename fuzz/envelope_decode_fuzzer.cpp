// Fuzzes the compressed envelope's decoding over arbitrary bytes, plain and
// unscrambled first; whatever decodes must encode and decode back to itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "datafile/envelope.h"
#include "datafile/image_memory.h"
#include "datafile/scramble.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void DecodeAndRoundTrip(const std::uint8_t* envelope, std::uint32_t length) {
    std::uint8_t* image = nullptr;
    std::uint32_t size = 0;
    if (!datafile::DecodeEnvelope(envelope, length, &image, &size)) {
        Check(image == nullptr);
        return;
    }
    Check((image == nullptr) == (size == 0));
    std::uint8_t* encoded = nullptr;
    std::uint32_t encodedLength = 0;
    Check(datafile::EncodeEnvelope(image, size, length, &encoded, &encodedLength));
    Check(encodedLength >= length);
    std::uint8_t* again = nullptr;
    std::uint32_t againSize = 0;
    Check(datafile::DecodeEnvelope(encoded, encodedLength, &again, &againSize));
    Check(againSize == size && (size == 0 || std::memcmp(again, image, size) == 0));
    datafile::FreeBytes(again);
    datafile::FreeBytes(encoded);
    datafile::FreeBytes(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > UINT32_MAX) return 0;
    const auto length = static_cast<std::uint32_t>(size);
    DecodeAndRoundTrip(data, length);

    // The same bytes as a scrambled envelope, which is how a scrambled and
    // compressed file is stored.
    std::vector<std::uint8_t> unscrambled(data, data + size);
    ScrambleBlock(unscrambled.data(), static_cast<std::int32_t>(length));
    DecodeAndRoundTrip(unscrambled.data(), length);
    ScrambleBlock(unscrambled.data(), static_cast<std::int32_t>(length));
    Check(size == 0 || std::memcmp(unscrambled.data(), data, size) == 0);
    return 0;
}
