// The floor for a program that holds a whole file in memory: one read of the
// whole file into one fresh heap buffer, one write of it to a new file.
//   whole_read_write SOURCE DESTINATION [--huge-pages | --two-images]
// With --huge-pages the buffer starts on a huge-page boundary and is advised
// to be backed by huge pages. With --two-images the read buffer is copied, a
// few KiB at a time, into a second buffer that grows the way kestram's output
// image does, and that second buffer is written: the floor of any design that
// holds both the input and the output as whole images. Linux only, like the
// benchmarks that run it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
// kestram's output image grows its capacity by whole steps of this size.
constexpr std::size_t kGrowthStep = std::size_t{64} << 10;
// About the size of the stores one props record makes, rounded up: small
// enough that the output buffer is faulted in by user-space stores.
constexpr std::size_t kCopyPiece = std::size_t{4} << 10;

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

// Copies `size` bytes into a buffer grown as kestram grows its output image:
// capacity by whole 64 KiB steps, the block behind it by half its room at
// least, through realloc. Returns the new buffer, or null.
char* CopyIntoGrowingBuffer(const char* source, std::size_t size) {
    char* block = nullptr;
    std::size_t room = 0;
    std::size_t capacity = 0;
    for (std::size_t done = 0; done < size;) {
        std::size_t piece = std::min(kCopyPiece, size - done);
        if (done + piece > capacity) {
            capacity += (done + piece - capacity + kGrowthStep - 1) / kGrowthStep * kGrowthStep;
            if (capacity > room) {
                room = std::max(room + room / 2, capacity);
                void* grown = std::realloc(block, room);
                if (!grown) {
                    std::free(block);
                    return nullptr;
                }
                block = static_cast<char*>(grown);
            }
        }
        std::memcpy(block + done, source + done, piece);
        done += piece;
    }
    return block ? block : static_cast<char*>(std::malloc(1));
}

int Fail(const char* what) {
    std::fprintf(stderr, "whole_read_write: %s: %s\n", what, std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc == 4 ? argv[3] : "";
    bool hugePages = std::strcmp(mode, "--huge-pages") == 0;
    bool twoImages = std::strcmp(mode, "--two-images") == 0;
    if (argc < 3 || argc > 4 || (argc == 4 && !hugePages && !twoImages)) {
        std::fprintf(stderr,
                     "usage: whole_read_write SOURCE DESTINATION [--huge-pages | --two-images]\n");
        return 2;
    }
    int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    if (in < 0) return Fail(argv[1]);
    struct stat st;
    if (::fstat(in, &st) != 0) return Fail(argv[1]);
    auto size = static_cast<std::size_t>(st.st_size);
    char* buffer = AllocateBuffer(size, hugePages);
    if (!buffer) return Fail("memory");
    if (!Transfer(in, buffer, size, true)) return Fail(argv[1]);
    ::close(in);
    char* output = twoImages ? CopyIntoGrowingBuffer(buffer, size) : buffer;
    if (!output) return Fail("memory");
    int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return Fail(argv[2]);
    if (!Transfer(out, output, size, false) || ::close(out) != 0) return Fail(argv[2]);
    // Like kestram, which keeps its input image until the output is written.
    if (output != buffer) std::free(output);
    std::free(buffer);
    return 0;
}
