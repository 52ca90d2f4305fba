// The floor for a program that holds a whole file in memory: one read of the
// whole file into one fresh heap buffer, one write of it to a new file.
//   whole_read_write SOURCE DESTINATION [--huge-pages]
// With --huge-pages the buffer starts on a huge-page boundary and is advised
// to be backed by huge pages. Linux only, like the benchmarks that run it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

bool Transfer(int fd, char* buffer, std::size_t count, bool reading) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t moved = reading ? ::read(fd, buffer + done, count - done)
                                : ::write(fd, buffer + done, count - done);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

char* AllocateBuffer(std::size_t size, bool hugePages) {
    if (!hugePages) return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
    std::size_t rounded = (size + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    void* block = std::aligned_alloc(kHugePageBytes, rounded == 0 ? kHugePageBytes : rounded);
    if (block) ::madvise(block, rounded, MADV_HUGEPAGE);
    return static_cast<char*>(block);
}

int Fail(const char* what) {
    std::fprintf(stderr, "whole_read_write: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--huge-pages") != 0)) {
        std::fprintf(stderr, "usage: whole_read_write SOURCE DESTINATION [--huge-pages]\n");
        return 2;
    }
    bool hugePages = argc == 4;
    int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(argv[1]);
    struct stat st;
    if (::fstat(in, &st) != 0) return Fail(argv[1]);
    auto size = static_cast<std::size_t>(st.st_size);
    char* buffer = AllocateBuffer(size, hugePages);
    if (!buffer) return Fail("memory");
    if (!Transfer(in, buffer, size, true)) return Fail(argv[1]);
    ::close(in);
    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return Fail(argv[2]);
    if (!Transfer(out, buffer, size, false) || ::close(out) != 0) return Fail(argv[2]);
    std::free(buffer);
    return 0;
}
