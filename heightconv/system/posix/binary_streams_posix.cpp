/*
 * POSIX streams do not tell text from binary, so there is no mode to set.
 */
#include "heightconv/system/binary_streams.h"

namespace heightconv::system {

void UseBinaryMode(std::FILE*) {}

}  // namespace heightconv::system
