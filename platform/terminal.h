// Whether standard error is a terminal, where a progress line can be drawn
// and redrawn; output to a file or a pipe gets none.
#pragma once

namespace platform {

bool StandardErrorIsTerminal();

}  // namespace platform
