// The table the signal cleanup of replacement_file.h reads: the names of the
// live replacements' named temporaries. Only ReplacementFile fills it.
#pragma once

namespace heightconv::system {

// Holds SIGINT, SIGTERM and SIGHUP back for its lifetime (nothing on
// Windows), so that a name is made and entered, or removed and taken out,
// as one step.
class CleanupSignalsBlocked {
  public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

  private:
    unsigned long long saved_[16];
};

// Enters `name` for removal by the handler; the slot, or -1 when the table
// is full or the name too long (the name is then only left by a kill).
int EnterForCleanup(const char* name);
void TakeOutOfCleanup(int slot);

}  // namespace heightconv::system
