// The SIGBUS guard of the mapped copy. The handler is the process's for good
// once installed, so that copies on several threads never swap it under one
// another; each thread keeps its own recovery point and the range it copies
// from. A SIGBUS that is not a fault inside such a range (another thread's
// fault, a signal sent by a program) goes on to the handler that was there
// before, as if the guard were not there.
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/mapped_view_copy.h"

namespace platform {
namespace {

struct Recovery {
    sigjmp_buf point;
    std::uintptr_t from;
    std::uintptr_t to;
};

// Volatile: the copy in between is memcpy, which the compiler knows never
// reads it, and would otherwise drop the store before it as dead.
thread_local Recovery* volatile t_recovery = nullptr;

// Written only while the guard is not installed, before it is.
struct sigaction g_previous {};
std::mutex g_installing;

bool IsOurFault(const siginfo_t* info) {
    const Recovery* recovery = t_recovery;
    if (!recovery || info == nullptr || info->si_code <= 0) return false;
    auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return at >= recovery->from && at < recovery->to;
}

void PassOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = g_previous;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN && info->si_code <= 0) return;
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // Die of it as the default action would: a fault comes back when the
        // handler returns, a sent signal is sent again.
        std::signal(signal, SIG_DFL);
        if (info->si_code <= 0) std::raise(signal);
        return;
    }
    previous.sa_handler(signal);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (IsOurFault(info)) siglongjmp(t_recovery->point, 1);
    PassOn(signal, info, context);
}

bool GuardInstalled() {
    struct sigaction current {};
    return ::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
           current.sa_sigaction == OnBusError;
}

// Installs the guard once, and again where a program has put its own handler
// in its place since, which the guard then passes foreign faults on to.
bool InstallGuard() {
    if (GuardInstalled()) return true;
    std::lock_guard<std::mutex> lock(g_installing);
    if (GuardInstalled()) return true;
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, nullptr, &g_previous) != 0) return false;
    return ::sigaction(SIGBUS, &action, nullptr) == 0;
}

}  // namespace

bool CopyFromView(void* to, const void* view, std::size_t count) {
    if (!InstallGuard()) return false;
    Recovery recovery;
    recovery.from = reinterpret_cast<std::uintptr_t>(view);
    recovery.to = recovery.from + count;
    volatile bool copied = false;
    // memcpy holds no resources, so leaving it by a jump loses nothing.
    if (sigsetjmp(recovery.point, 1) == 0) {
        t_recovery = &recovery;
        std::memcpy(to, view, count);
        copied = true;
    }
    t_recovery = nullptr;
    return copied;
}

}  // namespace platform
