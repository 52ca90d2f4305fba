#include "platform/binary_streams.h"

namespace platform {

void UseBinaryMode(std::FILE*) {}

}  // namespace platform
