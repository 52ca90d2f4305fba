// A closed standard descriptor gets /dev/null, or the unused end of a pipe,
// opened in the direction that fails as the closed one did.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/standard_descriptors.h"

namespace platform {
namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// The lower descriptors are open by now, so the lowest free one is `fd`: the
// open and the pipe land there.
int OpenNull(int fd) {
    return ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) | O_NOCTTY);
}

// Standard input gets the end that cannot be read, the others the end that
// cannot be written; the other end goes.
int OpenPipeEnd(int fd) {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    int keep = ends[fd == STDIN_FILENO ? 1 : 0];
    int drop = ends[fd == STDIN_FILENO ? 0 : 1];
    if (keep != fd) {
        // Closes `drop` when it holds the slot.
        if (::dup2(keep, fd) != fd) {
            ::close(keep);
            if (drop != fd) ::close(drop);
            return -1;
        }
        ::close(keep);
    }
    if (drop != fd) ::close(drop);
    return fd;
}

}  // namespace

bool OpenStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (!IsClosed(fd)) continue;
        int opened = OpenNull(fd);
        if (opened >= 0 && opened != fd) {
            // Not the slot after all (a descriptor appeared meanwhile).
            ::close(opened);
            opened = -1;
        }
        if (opened < 0) opened = OpenPipeEnd(fd);
        if (opened != fd) return false;
    }
    return true;
}

}  // namespace platform
