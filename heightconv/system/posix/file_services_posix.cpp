// POSIX implementation of the file services.
//
// Windows sharing modes become open-file-description locks: every open takes
// flock(LOCK_SH) for a shared-read open or flock(LOCK_EX) for an exclusive one,
// without waiting. Because the lock belongs to the open file description, two
// opens in the same process exclude each other just as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>
#include <vector>

#include "heightconv/system/file_services.h"
#include "heightconv/system/posix/durable_flush_posix.h"
#include "heightconv/system/posix/errno_to_file_error.h"
#include "heightconv/system/posix/temporary_file_posix.h"

namespace heightconv::system {
namespace {

// One per thread, so a call on another thread cannot overwrite the error before LastError reads
// it. A success resets it to None.
thread_local FileError t_lastError = FileError::None;

bool Fail(FileError error) {
    t_lastError = error;
    return false;
}

// Reads errno as it stands, so it must directly follow the failed call; the overload below takes a
// number that was kept.
bool FailErrno() { return Fail(FileErrorFromErrno(errno)); }

bool FailErrno(int error) { return Fail(FileErrorFromErrno(error)); }

bool Succeed() {
    t_lastError = FileError::None;
    return true;
}

int FileDescriptor(Handle handle) { return static_cast<int>(handle); }

bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

bool Result(FileError error) { return error == FileError::None ? Succeed() : Fail(error); }

// The folder a name lies in, and a name in a folder.
std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    // "." rather than an empty string, so that InFolder can put a slash after it: "a.raw" beside a
    // bare name becomes "./a.raw".
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Has no fields: a Handle is the file descriptor itself, and a call's outcome lives in
// t_lastError, so one instance serves all callers.
class PosixFileServices final : public FileServices {
  public:
    // The checks after the open use the descriptor, not the path, so they concern the file really
    // opened even if the name changes meanwhile. `*out` is set only on success; a refusal closes
    // the descriptor first.
    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override {
        // O_NONBLOCK keeps a FIFO or device from stalling the open; it is
        // refused below as a non-file anyway.
        int flags =
            O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
        if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
        // O_EXCL makes an existing name fail with EEXIST, which callers see as AlreadyExists;
        // OpenAlways takes the existing file instead.
        if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
        int fd = ::open(path, flags, 0666);
        if (fd < 0) return FailErrno();
        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
        if (!S_ISREG(st.st_mode)) return CloseAndFail(fd, FileError::AccessDenied);
        // The owner's write bit is the read-only attribute, even for root.
        // A file this open created is its own to write, whatever mode the
        // umask gave it.
        if (access == Access::ReadWrite && disposition != Disposition::CreateNew &&
            !OwnerMayWrite(st)) {
            return CloseAndFail(fd, FileError::AccessDenied);
        }
        // LOCK_NB turns a conflict into EWOULDBLOCK, hence SharingViolation, instead of a wait.
        // The lock ends when the last descriptor of this open is closed.
        int lock = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (::flock(fd, lock) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            return CloseAndFail(fd, FileErrorFromErrno(errno));
        }
        *out = fd;
        return Succeed();
    }

    bool Close(Handle file) override {
        // Not repeated on failure: on Linux the descriptor is released even when close reports an
        // error, and a second close could hit a number another open has since been given.
        if (::close(FileDescriptor(file)) != 0) return FailErrno();
        return Succeed();
    }

    bool Size(Handle file, std::uint32_t* size) override {
        struct stat st;
        if (::fstat(FileDescriptor(file), &st) != 0) return FailErrno();
        // Sizes are 32-bit here: 4294967295 bytes still pass, one more is TooLarge rather than a
        // size cut to 0.
        if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) return Fail(FileError::TooLarge);
        *size = static_cast<std::uint32_t>(st.st_size);
        return Succeed();
    }

    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
        auto* at = static_cast<char*>(buffer);
        std::uint32_t total = 0;
        // One read may give less than asked, so the loop goes on to `count` or the end. With 100
        // bytes left and a count of 150 it reads 100, then 0, and succeeds with `*done` 100: a
        // short count with success means the end of the file.
        while (total < count) {
            ssize_t got = ::read(FileDescriptor(file), at + total, count - total);
            if (got < 0) {
                // A signal came before any byte was moved; the same read is simply made again.
                if (errno == EINTR) continue;
                *done = total;
                return FailErrno();
            }
            if (got == 0) break;
            total += static_cast<std::uint32_t>(got);
        }
        *done = total;
        return Succeed();
    }

    bool Write(Handle file, const void* buffer, std::uint32_t count, std::uint32_t* done) override {
        const auto* at = static_cast<const char*>(buffer);
        std::uint32_t total = 0;
        // Goes on after a partial write, so success means the whole count was taken; on failure
        // `*done` says how much was written before it.
        while (total < count) {
            ssize_t put = ::write(FileDescriptor(file), at + total, count - total);
            if (put < 0) {
                if (errno == EINTR) continue;
                *done = total;
                return FailErrno();
            }
            // No progress and no errno: without this exit the loop would never end.
            if (put == 0) {
                *done = total;
                return Fail(FileError::DiskFull);
            }
            total += static_cast<std::uint32_t>(put);
        }
        *done = total;
        return Succeed();
    }

    bool Seek(Handle file, std::uint32_t offset, std::uint32_t* now) override {
        // A position past the end is accepted; a Read there succeeds with 0 bytes.
        off_t at = ::lseek(FileDescriptor(file), static_cast<off_t>(offset), SEEK_SET);
        if (at < 0) return FailErrno();
        *now = static_cast<std::uint32_t>(at);
        return Succeed();
    }

    bool CreateTemporary(const char* target, ReplaceTarget kind,
                         TemporaryFile* temporary) override {
        return Result(CreatePosixTemporary(target, kind, temporary));
    }

    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override {
        // Whatever the outcome, the temporary is used up, and for a held kind `hold` is closed
        // too, so the caller must close neither again.
        return Result(ReplaceWithPosixTemporary(temporary, target, kind, hold));
    }

    bool DiscardTemporary(TemporaryFile* temporary) override {
        return Result(DiscardPosixTemporary(temporary));
    }

    // Looks at the name itself: a symbolic link is a Link, even one that leads nowhere. A missing
    // name is a success with Missing; on any other error `*kind` is left alone.
    bool Inspect(const char* path, PathKind* kind) override {
        struct stat st;
        if (::lstat(path, &st) != 0) {
            // ENOTDIR counts as missing too: a component before the last is no directory, so
            // nothing can lie below it.
            if (errno != ENOENT && errno != ENOTDIR) return FailErrno();
            *kind = PathKind::Missing;
            return Succeed();
        }
        *kind = KindOf(st);
        return Succeed();
    }

    // Follows links, unlike Inspect, so it never gives Link, and a link that leads nowhere is
    // Missing.
    bool Examine(const char* path, PathKind* kind) override {
        struct stat st;
        if (::stat(path, &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) return FailErrno();
            *kind = PathKind::Missing;
            return Succeed();
        }
        *kind = KindOf(st);
        return Succeed();
    }

    // Opens an existing pipe, terminal or device for writing. It creates nothing and, unlike Open,
    // takes no lock.
    bool OpenStream(const char* path, Handle* out) override {
        // O_NONBLOCK: a FIFO without a reader fails (ENXIO) instead of stalling.
        int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return FailErrno();
        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            return CloseAndFail(fd, FileError::AccessDenied);
        }
        // Write must wait for a slow reader: left non-blocking, a full pipe would give EAGAIN,
        // which Write treats as a failure.
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            return CloseAndFail(fd, FileErrorFromErrno(errno));
        }
        *out = fd;
        return Succeed();
    }

    bool OpenStandardStream(StandardStream stream, Handle* out) override {
        // A duplicate, so that Close on the handle leaves the process's own standard stream open.
        int fd = ::fcntl(stream == StandardStream::Input ? STDIN_FILENO : STDOUT_FILENO,
                         F_DUPFD_CLOEXEC, 0);
        // EBADF means the process has no such stream; the errno table alone would make it Io.
        if (fd < 0) return errno == EBADF ? Fail(FileError::InvalidFile) : FailErrno();
        *out = fd;
        return Succeed();
    }

    // Follows links in the last component only; links among the folders before it stay in the
    // text. If "maps/a" links to "../b.raw", the result is "maps/../b.raw".
    bool ResolvePath(const char* path, std::string* resolved) override {
        std::string name = path;
        // As many links as the system itself follows in one open.
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st;
            if (::lstat(name.c_str(), &st) != 0) {
                // A missing name ends the walk with success, so a link to a file not yet made
                // gives the name that file would have.
                if (errno != ENOENT) return FailErrno();
                break;
            }
            if (!S_ISLNK(st.st_mode)) break;
            char link[PATH_MAX];
            // readlink writes no terminating null, so the string below is built from the returned
            // length.
            ssize_t length = ::readlink(name.c_str(), link, sizeof link - 1);
            if (length < 0) return FailErrno();
            std::string next(link, static_cast<std::size_t>(length));
            name = next[0] == '/' ? next : InFolder(FolderOf(name), next);
            // Still a link on the last turn: links that lead in a circle end here instead of
            // giving a name that is itself a link.
            if (hops == 39) return Fail(FileError::NotFound);
        }
        *resolved = name;
        return Succeed();
    }

    bool AbsolutePath(const char* path, std::string* absolute) override {
        if (path[0] == '/') {
            *absolute = path;
            return Succeed();
        }
        std::error_code error;
        // The error_code form reports an unreadable working directory without throwing. The normal
        // form is then made from the text alone: in /data/maps, "../a.raw" becomes "/data/a.raw".
        const std::filesystem::path made = std::filesystem::absolute(path, error);
        if (error) return FailErrno(error.value());
        *absolute = made.lexically_normal().native();
        return Succeed();
    }

    // Gives the same identity as Identify does for any name of the file, so an open file and a
    // path can be compared, hard links included.
    bool IdentifyHandle(Handle file, FileIdentity* identity) override {
        struct stat st;
        if (::fstat(FileDescriptor(file), &st) != 0) return FailErrno();
        *identity = IdentityOf(st);
        return Succeed();
    }

    bool Identify(const char* path, FileIdentity* identity) override {
        struct stat st;
        // stat follows links, so a link and its target have one identity; a missing name succeeds
        // with a default one.
        if (::stat(path, &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) return FailErrno();
            *identity = FileIdentity{};
            return Succeed();
        }
        *identity = IdentityOf(st);
        return Succeed();
    }

    bool FlushEntry(const char* path) override {
        int error = FlushDirectoryOf(path);
        // Takes the returned number, not errno, which the directory's close may have changed.
        return error == 0 ? Succeed() : FailErrno(error);
    }

    FileError LastError() override { return t_lastError; }

  private:
    static FileIdentity IdentityOf(const struct stat& st) {
        FileIdentity identity;
        identity.exists = true;
        identity.volume = static_cast<std::uint64_t>(st.st_dev);
        identity.file = static_cast<std::uint64_t>(st.st_ino);
        return identity;
    }

    static PathKind KindOf(const struct stat& st) {
        if (S_ISREG(st.st_mode)) return PathKind::File;
        // True only for an lstat result, that is, from Inspect.
        if (S_ISLNK(st.st_mode)) return PathKind::Link;
        if (S_ISDIR(st.st_mode)) return PathKind::Directory;
        return PathKind::Other;
    }

    // Callers turn errno into a FileError in the argument, before this close can overwrite it.
    static bool CloseAndFail(int fd, FileError error) {
        ::close(fd);
        return Fail(error);
    }
};

}  // namespace

// Built on the first call, which the language makes once even when threads race for it.
FileServices& NativeFileServices() {
    static PosixFileServices services;
    return services;
}

}  // namespace heightconv::system
