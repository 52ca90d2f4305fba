/*
 * Counts the set bits of the process's affinity mask, or takes the system's processor count, and
 * gives at least 1.
 */
#include <bit>
#include <cstdint>

#include "heightconv/system/usable_cores.h"
#include "heightconv/system/win32/windows_api.h"

namespace heightconv::system {

unsigned UsableCores() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask is zero for a process whose threads span processor groups.
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
    }
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

}  // namespace heightconv::system
