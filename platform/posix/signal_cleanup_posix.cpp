// SIGINT, SIGTERM and SIGHUP remove what live replacements made and end the
// process by the same signal; SIGXFSZ is ignored, so that a write past the
// file size limit fails with EFBIG and is reported like a full disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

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
    // A fresh name of the temporary form beside it, made at registration,
    // for the handler to rename it aside before it removes it.
    char aside[PATH_MAX];
};

CleanupEntry g_entries[kSignalCleanupSlots];

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t CleanedSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kCleanedSignals) sigaddset(&set, signal);
    return set;
}

bool IsEntrysFile(const char* path, const CleanupEntry& entry) {
    struct stat st;
    return ::fstatat(entry.directory, path, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           st.st_dev == entry.device && st.st_ino == entry.inode;
}

// Removes the entry's name only while it refers to the entry's file: the
// name is renamed aside first (never replacing), so that what is tested is
// what goes, and a file another program saved at the name just before goes
// back to it. Only async-signal-safe calls.
void RemoveEntry(const CleanupEntry& entry) {
    if (!IsEntrysFile(entry.path, entry)) return;
    const int at = entry.directory;
    if (::renameat2(at, entry.path, at, entry.aside, RENAME_NOREPLACE) != 0) {
        struct stat st;
        if ((errno != EINVAL && errno != ENOSYS) ||
            ::fstatat(at, entry.aside, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
            ::renameat(at, entry.path, at, entry.aside) != 0) {
            return;
        }
    }
    if (IsEntrysFile(entry.aside, entry)) {
        ::unlinkat(at, entry.aside, 0);
    } else if (::linkat(at, entry.aside, at, entry.path, 0) == 0) {
        ::unlinkat(at, entry.aside, 0);
    } else {
        ::renameat2(at, entry.aside, at, entry.path, RENAME_NOREPLACE);
    }
}

// Only async-signal-safe calls: fstatat, renameat, linkat, unlinkat,
// sigaction, sigprocmask, raise.
void OnCleanedSignal(int signal) {
    int saved = errno;
    for (CleanupEntry& entry : g_entries) {
        if (entry.used) RemoveEntry(entry);
    }
    errno = saved;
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

// A fresh name of the temporary form (".~lt" and 12 hexadecimal digits) in
// the directory of `path`.
bool AsideName(const char* path, char* out, std::size_t room) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        unsigned value = static_cast<unsigned>(::getpid()) * 2654435761u ^
                         static_cast<unsigned>(std::time(nullptr));
        std::memcpy(random, &value, 4);
    }
    const char* slash = std::strrchr(path, '/');
    int directory = slash ? static_cast<int>(slash - path) + 1 : 0;
    int length = std::snprintf(out, room, "%.*s.~lt%02x%02x%02x%02x%02x%02x", directory, path,
                               random[0], random[1], random[2], random[3], random[4], random[5]);
    return length > 0 && static_cast<std::size_t>(length) < room;
}

}  // namespace

int RegisterForSignalCleanup(const char* path, Handle file) {
    return RegisterForSignalCleanupAt(AT_FDCWD, path, file);
}

int RegisterForSignalCleanupAt(Handle directory, const char* path, Handle file) {
    struct stat st;
    if (std::strlen(path) >= PATH_MAX || ::fstat(static_cast<int>(file), &st) != 0) return -1;
    char aside[PATH_MAX];
    if (!AsideName(path, aside, sizeof aside)) return -1;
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
        std::strcpy(entry.aside, aside);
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
