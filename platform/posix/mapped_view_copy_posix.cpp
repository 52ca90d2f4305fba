// The SIGBUS guard of the mapped copy. The handler is installed once, in
// front of whatever handler was there, and never again: a handler the
// program installs afterwards keeps its place (a chaining one then reaches
// the guard through its own chain), so the two never take the slot from one
// another and a foreign fault never goes round between them. Each thread
// keeps its own recovery point and the range it copies from. A SIGBUS that
// is not a fault inside such a range (another thread's fault, a signal sent
// by a program) goes on to the handler that was there before, as if the
// guard were not there.
//
// While the guard is not in the slot, a copy goes on without it: the kernel
// copies the bytes (process_vm_readv on this very process), and a page with
// no file behind it makes that call fail instead of raising SIGBUS. Where
// the call is refused (a kernel or sandbox without it) the copy fails as a
// cut view does, and raises nothing.
#include <sys/uio.h>
#include <unistd.h>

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

// Written once, before the guard is installed.
struct sigaction g_previous {};
std::once_flag g_installOnce;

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

bool GuardInPlace() {
    struct sigaction current {};
    return ::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) &&
           current.sa_sigaction == OnBusError;
}

// The first copy puts the guard in front of the handler that is there then;
// no later one touches the slot.
void InstallGuardOnce() {
    std::call_once(g_installOnce, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, nullptr, &g_previous) != 0) return;
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

bool GuardedCopy(void* to, const void* view, std::size_t count) {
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

// The kernel reads the view for us: a page without file behind it ends the
// call short or with EFAULT, and no signal is raised.
bool KernelCopy(void* to, const void* view, std::size_t count) {
    auto* out = static_cast<char*>(to);
    const auto* in = static_cast<const char*>(view);
    const pid_t self = ::getpid();
    while (count > 0) {
        struct iovec local = {out, count};
        struct iovec remote = {const_cast<char*>(in), count};
        ssize_t got = ::process_vm_readv(self, &local, 1, &remote, 1, 0);
        if (got <= 0) return false;
        out += got;
        in += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

bool CopyFromView(void* to, const void* view, std::size_t count) {
    InstallGuardOnce();
    if (GuardInPlace()) return GuardedCopy(to, view, count);
    return KernelCopy(to, view, count);
}

}  // namespace platform
