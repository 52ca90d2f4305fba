// A heightmap's bytes, read whole: from a regular file, or from standard
// input ("-") until it ends, as much as arrives.
#pragma once

#include <cstddef>
#include <string>

#include "heightconv/convert/aligned_buffer.h"

namespace heightconv {

struct SourceBytes {
    AlignedBuffer buffer{nullptr, AlignedBufferDeleter{std::align_val_t{kPageBytes}}};
    std::size_t size = 0;
    const unsigned char* Data() const {
        return reinterpret_cast<const unsigned char*>(buffer.get());
    }
};

// False with the reason in `error` (without the name).
bool ReadSourceBytes(const std::string& name, SourceBytes& source, std::string& error);

}  // namespace heightconv
