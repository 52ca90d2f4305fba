// The terminals of the standard streams.
#pragma once

namespace platform {

// Whether standard error is a terminal, where a progress line can be drawn
// and redrawn; output to a file or a pipe gets none.
bool StandardErrorIsTerminal();
// Whether standard output is a terminal, where an archive is not written.
bool StandardOutputIsTerminal();
// The width of the terminal standard error is, in columns; 80 when it
// cannot be told.
int StandardErrorColumns();

}  // namespace platform
