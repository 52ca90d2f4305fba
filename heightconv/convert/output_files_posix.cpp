// POSIX output files. A file being written is locked (flock), so that a run
// clearing leftovers can tell a killed run's file, whose lock died with it,
// from one still being written.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "heightconv/convert/output_files.h"

namespace heightconv {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class PosixOutputFiles final : public OutputFiles {
  public:
    Kind Classify(const char* path) override {
        struct stat st;
        if (::stat(path, &st) != 0) return errno == ENOENT ? Kind::Missing : Kind::Kept;
        if (S_ISDIR(st.st_mode)) return Kind::Kept;
        if (!S_ISREG(st.st_mode)) return Kind::NoFile;
        // The owner's write bit is the read-only attribute, even for root.
        return (st.st_mode & S_IWUSR) != 0 ? Kind::File : Kind::Kept;
    }

    bool OpenNoFile(const char* path, OutputHandle* out) override {
        // O_NONBLOCK: a pipe without a reader fails instead of stalling.
        int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat st;
        if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return false;
        }
        *out = fd;
        return true;
    }

    bool CreateNew(const char* path, OutputHandle* out) override {
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(path);
            return false;
        }
        *out = fd;
        return true;
    }

    bool Write(OutputHandle file, const char* bytes, std::size_t count) override {
        while (count > 0) {
            ssize_t put = ::write(static_cast<int>(file), bytes, count);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes += put;
            count -= static_cast<std::size_t>(put);
        }
        return true;
    }

    bool Close(OutputHandle file) override { return ::close(static_cast<int>(file)) == 0; }

    bool Replace(const char* from, const char* to) override {
        struct stat old;
        if (::lstat(to, &old) == 0) {
            if (!S_ISREG(old.st_mode) || (old.st_mode & S_IWUSR) == 0) return false;
            if (::chmod(from, old.st_mode & 07777) != 0) return false;
        } else if (errno != ENOENT) {
            return false;
        }
        return ::rename(from, to) == 0;
    }

    bool RemoveUnlessOpen(const char* path) override {
        int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat held;
        struct stat named;
        // Removed only while locked, and only if the name still refers to
        // the locked file.
        bool removable = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
                         ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path, &named) == 0 &&
                         SameFile(held, named);
        bool removed = removable && ::unlink(path) == 0;
        ::close(fd);
        return removed;
    }

    std::uint32_t ProcessNumber() override { return static_cast<std::uint32_t>(::getpid()); }
};

}  // namespace

OutputFiles& NativeOutputFiles() {
    static PosixOutputFiles files;
    return files;
}

}  // namespace heightconv
