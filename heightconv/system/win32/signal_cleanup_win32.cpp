// Ctrl+C, Ctrl+Break, a closed console window, a logoff or a shutdown end a
// run as SIGINT, SIGTERM and SIGHUP do on POSIX: what the live replacements
// made goes, and the process ends with STATUS_CONTROL_C_EXIT, the status
// Windows gives a program that Ctrl+C ends, never 0. The system runs a
// console control handler on a thread of its own, beside the program's, so
// the table is guarded by a lock that DeferredSignals holds too: the handler
// waits out a replacement's step (Keep's rename, a discard) and then finds
// each name either still the run's or no longer anything of it.
#include <cstring>

#include "heightconv/system/replacement_file.h"
#include "heightconv/system/signal_cleanup.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {
namespace {

struct CleanupEntry {
    bool used;
    HANDLE file;
    // The file's identity when it was entered: the handle may be closed, and
    // its value taken by another file, before the entry goes.
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    char path[MAX_PATH];
};

CleanupEntry g_entries[kSignalCleanupSlots];

// Entered by the handler, by Register and Unregister and for the lifetime of
// a DeferredSignals; recursive, so that deferred steps may nest.
CRITICAL_SECTION& TableLock() {
    struct Lock {
        CRITICAL_SECTION section;
        Lock() { ::InitializeCriticalSection(&section); }
    };
    static Lock lock;
    return lock.section;
}

bool IdentityOf(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
    return ::GetFileInformationByHandle(file, info) != 0;
}

bool IsEntryFile(const CleanupEntry& entry, HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return IdentityOf(file, &info) && info.dwVolumeSerialNumber == entry.volume &&
           info.nFileIndexHigh == entry.indexHigh && info.nFileIndexLow == entry.indexLow;
}

bool MarkForDeletion(HANDLE file) {
    FILE_DISPOSITION_INFO info{};
    info.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof info) != 0;
}

// Deletes the entry's file: through the run's own handle while that is
// still open on it (an exclusive hold lets no second open in), else through
// a new open of the name, only while the name still leads to that file. The
// handle is closed here, so that the file is gone before the process ends:
// Wine carries out what the end of a process closes only after a POSIX
// parent may have seen it end. The program's own thread may be writing
// through the handle meanwhile: its calls fail from then on, and its next
// step of a replacement waits at the lock until the process is gone.
void RemoveEntry(const CleanupEntry& entry) {
    if (IsEntryFile(entry, entry.file) && MarkForDeletion(entry.file)) {
        ::CloseHandle(entry.file);
        return;
    }
    HANDLE byName = ::CreateFileA(entry.path, DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (byName == INVALID_HANDLE_VALUE) return;
    if (IsEntryFile(entry, byName)) MarkForDeletion(byName);
    ::CloseHandle(byName);
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    // Held for good: nothing may enter a name once the cleanup has begun.
    ::EnterCriticalSection(&TableLock());
    for (const CleanupEntry& entry : g_entries) {
        if (entry.used) RemoveEntry(entry);
    }
    // At once, as a signal ends a POSIX process: no exit handlers, nothing
    // flushed. The handles close with the process, and the files marked go.
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

int RegisterForSignalCleanup(const char* path, Handle file) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    if (std::strlen(path) >= MAX_PATH || !IdentityOf(handle, &info)) return -1;
    ::EnterCriticalSection(&TableLock());
    int slot = -1;
    for (int i = 0; i < kSignalCleanupSlots; ++i) {
        CleanupEntry& entry = g_entries[i];
        if (entry.used) continue;
        entry.file = handle;
        entry.volume = info.dwVolumeSerialNumber;
        entry.indexHigh = info.nFileIndexHigh;
        entry.indexLow = info.nFileIndexLow;
        std::strcpy(entry.path, path);
        entry.used = true;
        slot = i;
        break;
    }
    ::LeaveCriticalSection(&TableLock());
    return slot;
}

void UnregisterFromSignalCleanup(int slot) {
    if (slot < 0 || slot >= kSignalCleanupSlots) return;
    ::EnterCriticalSection(&TableLock());
    g_entries[slot].used = false;
    ::LeaveCriticalSection(&TableLock());
}

DeferredSignals::DeferredSignals() : saved_{} { ::EnterCriticalSection(&TableLock()); }

DeferredSignals::~DeferredSignals() { ::LeaveCriticalSection(&TableLock()); }

void InstallReplacementSignalCleanup() {
    // Where Ctrl+C is ignored (a process started with it ignored), the
    // system does not call the handler for it, as on POSIX an ignored
    // signal stays ignored.
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace heightconv::system
