/*
 * Does nothing, since POSIX streams do not tell text from binary.
 */
#include "heightconv/convert/binary_stdio.h"

namespace heightconv {

void MakeStandardStreamsBinary() {}

}  // namespace heightconv
