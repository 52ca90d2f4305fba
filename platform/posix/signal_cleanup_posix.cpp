// SIGINT, SIGTERM and SIGHUP remove what live replacements made and end the
// process by the same signal; SIGXFSZ is ignored, so that a write past the
// file size limit fails with EFBIG and is reported like a full disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/replacement_file.h"
#include "platform/signal_cleanup.h"

namespace platform {
namespace {

struct CleanupEntry {
    volatile sig_atomic_t used;
    int directory;  // what `path` is relative to: AT_FDCWD or an open directory
    dev_t device;
    ino_t inode;
    char path[PATH_MAX];
};

CleanupEntry g_entries[kSignalCleanupSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanedSignals) sigaddset(&set, signal);
    return set;
}

// Only async-signal-safe calls: fstatat, unlinkat, sigaction, sigprocmask, raise.
void OnCleanedSignal(int signal) {
    for (CleanupEntry& entry : g_entries) {
        if (!entry.used) continue;
        struct stat st;
        if (::fstatat(entry.directory, entry.path, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            st.st_dev == entry.device && st.st_ino == entry.inode) {
            ::unlinkat(entry.directory, entry.path, 0);
        }
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal);
    ::sigprocmask(SIG_UNBLOCK, &self, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace

int RegisterForSignalCleanup(const char* path, Handle file) {
    return RegisterForSignalCleanupAt(AT_FDCWD, path, file);
}

int RegisterForSignalCleanupAt(Handle directory, const char* path, Handle file) {
    struct stat st;
    if (std::strlen(path) >= PATH_MAX || ::fstat(static_cast<int>(file), &st) != 0) return -1;
    sigset_t set = CleanedSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    int slot = -1;
    for (int i = 0; i < kSignalCleanupSlots; ++i) {
        if (g_entries[i].used) continue;
        CleanupEntry& entry = g_entries[i];
        entry.directory = static_cast<int>(directory);
        entry.device = st.st_dev;
        entry.inode = st.st_ino;
        std::strcpy(entry.path, path);
        entry.used = 1;
        slot = i;
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return slot;
}

void UnregisterFromSignalCleanup(int slot) {
    if (slot < 0 || slot >= kSignalCleanupSlots) return;
    g_entries[slot].used = 0;
}

DeferredSignals::DeferredSignals() {
    static_assert(sizeof(sigset_t) <= sizeof saved_, "room for a signal mask");
    sigset_t set = CleanedSignals();
    pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_));
}

DeferredSignals::~DeferredSignals() {
    pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(saved_), nullptr);
}

void InstallReplacementSignalCleanup() {
    struct sigaction action {};
    action.sa_handler = OnCleanedSignal;
    action.sa_mask = CleanedSignals();
    for (int signal : kCleanedSignals) {
        struct sigaction old {};
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace platform
