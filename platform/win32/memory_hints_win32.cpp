// The heap keeps its own way of backing blocks on Windows: the hints are
// dropped.
#include "platform/memory_hints.h"

namespace platform {

void HintWholeOverwrite(void*, std::size_t) {}

void HintWriteSoon(void*, std::size_t) {}

}  // namespace platform
