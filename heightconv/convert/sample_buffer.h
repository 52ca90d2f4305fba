// The buffer that holds a whole RAW source while it is converted.
#pragma once

#include <cstddef>
#include <memory>

namespace heightconv {

// An uninitialised buffer of `size` bytes, or null when memory runs out.
// Where the system can back a large buffer with huge pages it is asked to:
// filling tens of megabytes of fresh 4 KiB pages otherwise costs more than
// reading them.
std::unique_ptr<char[]> AllocateSampleBuffer(std::size_t size);

}  // namespace heightconv
