// Standard input and output as byte streams, untranslated on every platform.
#pragma once

#include <cstdint>

namespace datafile::tool {

// Everything standard input holds, in one heap block that the caller frees
// with std::free. False, with a message on standard error, when reading fails,
// memory runs out or the input passes what an image can hold (4 GiB - 1).
bool ReadStandardInput(std::uint8_t** bytes, std::uint32_t* count);

// False, with a message on standard error, when not every byte was written.
bool WriteStandardOutput(const std::uint8_t* bytes, std::uint32_t count);

enum class ViewOutput { Written, ViewCut, OutputFailed };

// Writes `count` bytes of a mapped view, copied out piece by piece, so that a
// file that another program shortens meanwhile ends the output cleanly
// (ViewCut) instead of the process. Only OutputFailed has been reported.
ViewOutput WriteViewToStandardOutput(const std::uint8_t* view, std::uint32_t count);

}  // namespace datafile::tool
