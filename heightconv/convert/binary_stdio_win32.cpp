/*
 * Switches stdin and stdout to binary mode, which has to happen before data passes.
 */
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "heightconv/convert/binary_stdio.h"

namespace heightconv {

void MakeStandardStreamsBinary() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace heightconv
