// The terminals of the standard streams.
#pragma once

namespace heightconv::system {

// Whether standard output is a terminal, where an image is not written
// unless forced.
bool StandardOutputIsTerminal();

}  // namespace heightconv::system
