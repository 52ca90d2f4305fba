// Windows deletes a run's temporary itself when the run ends in any way (it
// is marked for deletion until Keep), so there is nothing to block or enter.
#include "heightconv/system/replacement_file.h"
#include "heightconv/system/signal_cleanup.h"

namespace heightconv::system {

CleanupSignalsBlocked::CleanupSignalsBlocked() : saved_{} {}

CleanupSignalsBlocked::~CleanupSignalsBlocked() = default;

int EnterForCleanup(const char*) { return -1; }

void TakeOutOfCleanup(int) {}

void InstallReplacementSignalCleanup() {}

}  // namespace heightconv::system
