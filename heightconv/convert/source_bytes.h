// A heightmap that arrives on standard input, read until it ends: as much as
// arrives is the source.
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

// False with the reason in `error`.
bool ReadStandardInput(SourceBytes& source, std::string& error);

}  // namespace heightconv
