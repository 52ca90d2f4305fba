#include <csetjmp>
#include <csignal>
#include <cstring>

#include "platform/mapped_view_copy.h"

namespace platform {
namespace {

// Volatile: the copy in between is memcpy, which the compiler knows never
// reads it, and would otherwise drop the store before it as dead.
thread_local sigjmp_buf* volatile t_recovery = nullptr;

void OnBusError(int signal) {
    if (t_recovery) siglongjmp(*t_recovery, 1);
    // Not a copy of ours: die of it as the default action would.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

bool CopyFromView(void* to, const void* view, std::size_t count) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = OnBusError;
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGBUS, &action, &previous) != 0) return false;
    sigjmp_buf recovery;
    volatile bool copied = false;
    // memcpy holds no resources, so leaving it by a jump loses nothing.
    if (sigsetjmp(recovery, 1) == 0) {
        t_recovery = &recovery;
        std::memcpy(to, view, count);
        copied = true;
    }
    t_recovery = nullptr;
    ::sigaction(SIGBUS, &previous, nullptr);
    return copied;
}

}  // namespace platform
