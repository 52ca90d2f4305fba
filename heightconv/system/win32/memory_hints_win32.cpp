// The heap keeps its own way of backing blocks on Windows: the hints are
// dropped.
#include "heightconv/system/memory_hints.h"

namespace heightconv::system {

void HintWholeOverwrite(void*, std::size_t) {}

void HintWriteSoon(void*, std::size_t) {}

}  // namespace heightconv::system
