// The names a run made that an interrupting signal must take with it: a
// named temporary, a target created empty (replacement_file.h). The signal
// handler reads a fixed table, so registering allocates nothing and the
// handler stays async-signal-safe.
#pragma once

#include "platform/file_services.h"

namespace platform {

// Room for this many names at once; a replacement needs at most two.
inline constexpr int kSignalCleanupSlots = 16;

// Enters `path`, the name of the file open as `file`, in the table; the
// handler removes it only while the name still leads to that file. Gives
// the slot, or -1 when the table is full or the platform needs none
// (Windows, where a run's temporaries die with it).
int RegisterForSignalCleanup(const char* path, Handle file);
// The same for the entry `name` of the open `directory` (a temporary of
// CreateTemporaryAt); the directory must stay open while it is entered.
int RegisterForSignalCleanupAt(Handle directory, const char* name, Handle file);
// Takes the slot out of the table; -1 does nothing.
void UnregisterFromSignalCleanup(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a name
// created and entered in the table is never cut between the two; a signal
// that came meanwhile arrives when the object goes. Does nothing on Windows.
class DeferredSignals {
  public:
    DeferredSignals();
    ~DeferredSignals();
    DeferredSignals(const DeferredSignals&) = delete;
    DeferredSignals& operator=(const DeferredSignals&) = delete;

  private:
    alignas(16) unsigned char saved_[128];  // the platform's signal mask
};

}  // namespace platform
