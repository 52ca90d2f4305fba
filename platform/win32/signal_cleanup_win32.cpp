// On Windows a run's temporaries are marked for deletion while it lives, so
// the system removes them when the run ends in any way: nothing to register.
#include "platform/replacement_file.h"
#include "platform/signal_cleanup.h"

namespace platform {

int RegisterForSignalCleanup(const char*, Handle) { return -1; }
int RegisterForSignalCleanupAt(Handle, const char*, Handle) { return -1; }
void UnregisterFromSignalCleanup(int) {}
void InstallReplacementSignalCleanup() {}

DeferredSignals::DeferredSignals() : saved_{} {}
DeferredSignals::~DeferredSignals() = default;

}  // namespace platform
