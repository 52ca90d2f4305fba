// Standard input and output as byte streams, untranslated on every platform.
#pragma once

#include <cstdint>

namespace datafile::tool {

enum class InputRead { Read, Failed, TooLarge };

// Everything standard input holds, in one heap block that the caller frees
// with std::free. Failed, with a message on standard error, when reading
// fails or memory runs out. TooLarge, with no message, as soon as the input
// is known to hold more than `limit` bytes (at most 4 GiB - 1, what an image
// can hold): at once for a regular file, else once that much has arrived.
InputRead ReadStandardInput(std::uint32_t limit, std::uint8_t** bytes, std::uint32_t* count);

// False, with a message on standard error, when not every byte was written.
bool WriteStandardOutput(const std::uint8_t* bytes, std::uint32_t count);

enum class ViewOutput { Written, ViewCut, OutputFailed };

// Writes `count` bytes of a mapped view, copied out piece by piece, so that a
// file that another program shortens meanwhile ends the output cleanly
// (ViewCut) instead of the process. Only OutputFailed has been reported.
ViewOutput WriteViewToStandardOutput(const std::uint8_t* view, std::uint32_t count);

}  // namespace datafile::tool
