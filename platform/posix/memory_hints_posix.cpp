#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "platform/memory_hints.h"

namespace platform {
namespace {

// The huge page of x86-64, and of AArch64 with 4 KiB pages: a hint for a
// range holding none would only split the mapping.
constexpr std::uintptr_t kHugePageBytes = std::uintptr_t{2} << 20;

std::uintptr_t PageBytes() {
    static const std::uintptr_t bytes = static_cast<std::uintptr_t>(::getpagesize());
    return bytes;
}

// The whole units of `unit` bytes inside the range; false when there is none.
bool Inside(void* start, std::size_t size, std::uintptr_t unit, void** first, std::size_t* length) {
    auto begin = reinterpret_cast<std::uintptr_t>(start);
    std::uintptr_t from = (begin + unit - 1) & ~(unit - 1);
    std::uintptr_t to = (begin + size) & ~(unit - 1);
    if (from < begin || to <= from) return false;
    *first = reinterpret_cast<void*>(from);
    *length = to - from;
    return true;
}

// Whether a fault in a range advised for huge pages is served without waiting:
// with the kernel's "defrag" setting at "always", "madvise" or
// "defer+madvise", such a fault compacts memory first when no huge page is
// free, which on a busy machine stalls the whole read for longer than every
// small-page fault of the range costs. "defer" and "never" take a free huge
// page or fall back to small pages at once.
bool HugePagesWithoutStalls() {
    static const bool without = [] {
        // Plain calls: the buffered streams would map their code for this
        // one line in every run of a program that holds whole images.
        int setting = ::open("/sys/kernel/mm/transparent_hugepage/defrag", O_RDONLY | O_CLOEXEC);
        if (setting < 0) return false;
        char line[128] = {};
        ssize_t length = ::read(setting, line, sizeof line - 1);
        ::close(setting);
        return length > 0 && (std::strstr(line, "[defer]") || std::strstr(line, "[never]"));
    }();
    return without;
}

void PopulateForWriting(void* start, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    void* first = nullptr;
    std::size_t length = 0;
    // A kernel older than 5.14 refuses the advice; the pages then fault in
    // one by one, as without the hint.
    if (Inside(start, size, PageBytes(), &first, &length)) {
        ::madvise(first, length, MADV_POPULATE_WRITE);
    }
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace

void HintWholeOverwrite(void* start, std::size_t size) {
    void* first = nullptr;
    std::size_t length = 0;
    // Only whole huge pages: the partial ones at the ends stay in small pages,
    // so that the block takes no more memory than its own size.
    if (HugePagesWithoutStalls() && Inside(start, size, kHugePageBytes, &first, &length)) {
        ::madvise(first, length, MADV_HUGEPAGE);
    }
    // Mapped in one call: one fault per page inside the read that fills the
    // block costs about a third more than the zeroing itself.
    PopulateForWriting(start, size);
}

void HintWriteSoon(void* start, std::size_t size) { PopulateForWriting(start, size); }

}  // namespace platform
