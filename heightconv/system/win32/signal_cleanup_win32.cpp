// On Windows a run's temporaries are marked for deletion while it lives, so
// the system removes them when the run ends in any way: nothing to register.
#include "heightconv/system/replacement_file.h"
#include "heightconv/system/signal_cleanup.h"

namespace heightconv::system {

int RegisterForSignalCleanup(const char*, Handle) { return -1; }
void UnregisterFromSignalCleanup(int) {}

DeferredSignals::DeferredSignals() : saved_{} {}
DeferredSignals::~DeferredSignals() = default;
void InstallReplacementSignalCleanup() {}

}  // namespace heightconv::system
