/*
 * Turns images and values into byte strings that tests can compare or join.
 */
#include "datafile/testing/image_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "datafile/scramble.h"

namespace datafile::testing {

std::string Image(const DataFile& file) {
    return file.data ? std::string(reinterpret_cast<const char*>(file.data), file.size)
                     : std::string();
}

std::string Scrambled(std::string bytes) {
    ScrambleBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

std::string LittleEndian(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

std::string Envelope(const std::string& image, std::uint32_t storedLength) {
    // Going in, room is the buffer's capacity, large enough for the worst case; compress2 sets it
    // to the stream's real length, to which the string is then cut.
    uLongf room = compressBound(static_cast<uLong>(image.size()));
    std::string stream(room, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &room,
                        reinterpret_cast<const Bytef*>(image.data()), image.size(), 9),
              Z_OK);
    stream.resize(room);
    // The length is written as given, so a test can state one that does not match the image.
    return LittleEndian(storedLength) + stream;
}

std::string Envelope(const std::string& image) {
    return Envelope(image, static_cast<std::uint32_t>(image.size()));
}

std::string Noise(std::size_t n) {
    std::string out(n, '\0');
    // The fixed start gives the same bytes on every run.
    std::uint32_t x = 12345;
    for (auto& c : out) {
        x = x * 1103515245 + 12345;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly; the
        // lowest just alternates.
        c = static_cast<char>(x >> 16);
    }
    return out;
}

}  // namespace datafile::testing
