// Byte-string views of images and stored forms, shared by the data file tests.
#pragma once

#include <cstdint>
#include <string>

#include "datafile/data_file.h"
#include "datafile/scramble.h"

namespace datafile::testing {

// The object's image as bytes; empty for a null image.
inline std::string Image(const DataFile& file) {
    return file.data ? std::string(reinterpret_cast<const char*>(file.data), file.size)
                     : std::string();
}

// `bytes` scrambled as one block of their own length.
inline std::string Scrambled(std::string bytes) {
    ScrambleBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes;
}

// A 32-bit value as its four little-endian bytes.
inline std::string LittleEndian(std::uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

}  // namespace datafile::testing
