// How many processors the process may run on: its affinity, not the
// machine's count, so a program confined to a few cores uses those few.
#pragma once

namespace heightconv::system {

// At least 1.
unsigned UsableCores();

}  // namespace heightconv::system
