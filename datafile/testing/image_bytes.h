// Byte-string views of images and stored forms, shared by the data file tests.
#pragma once

#include <cstdint>
#include <string>

#include "datafile/data_file.h"

namespace datafile::testing {

// The object's image as bytes; empty for a null image.
std::string Image(const DataFile& file);

// `bytes` scrambled as one block of their own length.
std::string Scrambled(std::string bytes);

// A 32-bit value as its four little-endian bytes.
std::string LittleEndian(std::uint32_t value);

// An envelope made directly with zlib at level 9, independently of the layer,
// with the given stored length (by default the image's own).
std::string Envelope(const std::string& image, std::uint32_t storedLength);
std::string Envelope(const std::string& image);

// `n` bytes that deflate cannot shrink.
std::string Noise(std::size_t n);

}  // namespace datafile::testing
