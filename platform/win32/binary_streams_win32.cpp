#include <fcntl.h>
#include <io.h>

#include "platform/binary_streams.h"

namespace platform {

void UseBinaryMode(std::FILE* stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace platform
