// The names a run made that an interrupting signal (on Windows, a console
// control event) must take with it: a named temporary, a target created
// empty (replacement_file.h). The handler reads a fixed table, so
// registering allocates nothing and the POSIX handler stays
// async-signal-safe.
#pragma once

#include "platform/file_services.h"

namespace platform {

// Room for this many names at once; a replacement needs at most two.
inline constexpr int kSignalCleanupSlots = 16;

// Enters `path`, the name of the file open as `file`, in the table; the
// handler removes it only while the name still leads to that file (Windows:
// through `file` while that is still open on it, which an exclusive hold
// needs). Gives the slot, or -1 when the table is full.
int RegisterForSignalCleanup(const char* path, Handle file);
// The same for the entry `name` of the open `directory` (a temporary of
// CreateTemporaryAt); the directory must stay open while it is entered.
int RegisterForSignalCleanupAt(Handle directory, const char* name, Handle file);
// Takes the slot out of the table; -1 does nothing.
void UnregisterFromSignalCleanup(int slot);

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime, so that a name
// created and entered in the table is never cut between the two; a signal
// that came meanwhile arrives when the object goes. On Windows it holds the
// table's lock, which the console control handler waits for. Objects may
// nest.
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
