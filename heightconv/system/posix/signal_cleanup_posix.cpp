// The signal cleanup of replacement_file.h on POSIX. The handler only reads
// the table and calls unlink, signal, sigprocmask and raise, all of them
// async-signal-safe; the table changes only while the signals are blocked.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "heightconv/system/replacement_file.h"
#include "heightconv/system/signal_cleanup.h"

namespace heightconv::system {
namespace {

constexpr int kSlots = 8;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

struct Slot {
    volatile sig_atomic_t used;
    char name[PATH_MAX];
};
Slot g_slots[kSlots];

void CleanUpAndDie(int signal) {
    for (Slot& slot : g_slots) {
        if (slot.used) ::unlink(slot.name);
    }
    // Die of the same signal, so the parent sees how the run ended.
    ::signal(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(signal);
}

sigset_t CleanupSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanupSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked() {
    static_assert(sizeof saved_ >= sizeof(sigset_t), "room for a signal set");
    const sigset_t set = CleanupSet();
    ::sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

int EnterForCleanup(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_slots[i].used) continue;
        std::memcpy(g_slots[i].name, name, length + 1);
        g_slots[i].used = 1;
        return i;
    }
    return -1;
}

void TakeOutOfCleanup(int slot) {
    if (slot >= 0 && slot < kSlots) g_slots[slot].used = 0;
}

void InstallReplacementSignalCleanup() {
    struct sigaction action {};
    action.sa_handler = CleanUpAndDie;
    action.sa_mask = CleanupSet();
    for (int signal : kCleanupSignals) {
        // A signal the caller's parent ignores (nohup) stays ignored.
        struct sigaction old {};
        ::sigaction(signal, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace heightconv::system
