/*
 * Stops the C runtime translating line endings on a stream.
 */
#include <fcntl.h>
#include <io.h>

#include "heightconv/system/binary_streams.h"

namespace heightconv::system {

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace heightconv::system
