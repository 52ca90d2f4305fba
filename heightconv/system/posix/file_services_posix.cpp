// POSIX implementation of the converter's file services.
//
// Windows sharing modes become open-file-description locks: every open takes
// flock(LOCK_SH) for a shared-read open or flock(LOCK_EX) for an exclusive one,
// without waiting. Because the lock belongs to the open file description, two
// opens in the same process exclude each other just as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <system_error>
#include <vector>

#include "heightconv/system/file_services.h"
#include "heightconv/system/posix/errno_to_file_error.h"
#include "heightconv/system/posix/named_temporaries.h"

namespace heightconv::system {
namespace {

thread_local FileError t_lastError = FileError::None;

bool Fail(FileError error) {
    t_lastError = error;
    return false;
}

bool FailErrno() { return Fail(FileErrorFromErrno(errno)); }

bool FailErrno(int error) { return Fail(FileErrorFromErrno(error)); }

bool Succeed() {
    t_lastError = FileError::None;
    return true;
}

int FileDescriptor(Handle handle) { return static_cast<int>(handle); }

bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder a name lies in, as a path that can be opened.
std::string FolderOf(const std::string& path) {
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// ".~lt" and 12 hexadecimal digits: 48 random bits, so that two runs, or a
// user's own file, hardly ever meet one; when they do, the exclusive create
// refuses and the next name is tried.
std::string TemporaryNameCandidate() {
    unsigned char bits[6] = {};
    if (::getrandom(bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        struct timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        static unsigned counter = 0;
        unsigned long long mix = static_cast<unsigned long long>(now.tv_nsec) ^
                                 (static_cast<unsigned long long>(::getpid()) << 24) ^ ++counter;
        for (unsigned char& bit : bits) {
            bit = static_cast<unsigned char>(mix);
            mix >>= 8;
        }
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name = ".~lt";
    for (unsigned char bit : bits) {
        name += kHex[bit >> 4];
        name += kHex[bit & 15];
    }
    return name;
}

constexpr int kNameAttempts = 16;

bool g_namedTemporaries = false;

// Gives the unnamed file `fd` the name `path`; never replaces (EEXIST).
int LinkUnnamed(int fd, const char* path) {
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    // AT_EMPTY_PATH takes a capability most callers lack; /proc gets there too.
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

// Links the unnamed file under a fresh name of the temporary form beside
// `target`; the name, or empty with errno set.
std::string LinkUnderFreshName(int fd, const std::string& target) {
    const std::string folder = FolderOf(target);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = InFolder(folder, TemporaryNameCandidate());
        int error = LinkUnnamed(fd, name.c_str());
        if (error == 0) return name;
        if (error != EEXIST) {
            errno = error;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

// The old file's owner, group, mode and extended attributes (its ACL among
// them) onto the new one, as far as the caller and the file system allow.
void CopyIdentity(int from, int to) {
    struct stat old;
    if (::fstat(from, &old) != 0) return;
    mode_t mode = old.st_mode & 07777;
    if (::fchown(to, old.st_uid, old.st_gid) != 0) {
        // Not permitted as a whole: keep the group if the caller is in it, and
        // never hand out set-id bits under an owner or group they were not
        // set for.
        if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) mode &= ~S_ISGID;
        mode &= ~S_ISUID;
    }
    // FAT through FUSE refuses (ENOSYS); the content matters more than the mode.
    (void)::fchmod(to, mode);
    ssize_t length = ::flistxattr(from, nullptr, 0);
    if (length <= 0) return;
    std::vector<char> names(static_cast<std::size_t>(length));
    length = ::flistxattr(from, names.data(), names.size());
    if (length <= 0) return;
    std::vector<char> value;
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
        ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) continue;
        value.resize(static_cast<std::size_t>(size) + 1);
        size = ::fgetxattr(from, name, value.data(), value.size());
        if (size < 0) continue;
        // What the file system or the caller refuses (a security label, say) stays behind.
        (void)::fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
    }
}

class PosixFileServices final : public FileServices {
  public:
    bool Open(const char* path, Access access, Share share, Disposition disposition,
              Handle* out) override {
        // O_NONBLOCK keeps a FIFO or device from stalling the open; it is
        // refused below as a non-file anyway.
        int flags =
            O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
        if (disposition == Disposition::OpenAlways) flags |= O_CREAT;
        if (disposition == Disposition::CreateNew) flags |= O_CREAT | O_EXCL;
        int fd = ::open(path, flags, 0666);
        if (fd < 0) return FailErrno();
        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
        if (!S_ISREG(st.st_mode)) return CloseAndFail(fd, FileError::AccessDenied);
        // The owner's write bit is the read-only attribute, even for root.
        if (access == Access::ReadWrite && !OwnerMayWrite(st)) {
            return CloseAndFail(fd, FileError::AccessDenied);
        }
        int lock = (share == Share::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
        if (::flock(fd, lock) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            return CloseAndFail(fd, FileErrorFromErrno(errno));
        }
        *out = fd;
        return Succeed();
    }

    bool Close(Handle file) override {
        if (::close(FileDescriptor(file)) != 0) return FailErrno();
        return Succeed();
    }

    bool Size(Handle file, std::uint32_t* size) override {
        struct stat st;
        if (::fstat(FileDescriptor(file), &st) != 0) return FailErrno();
        if (static_cast<std::uint64_t>(st.st_size) > UINT32_MAX) return Fail(FileError::TooLarge);
        *size = static_cast<std::uint32_t>(st.st_size);
        return Succeed();
    }

    bool Read(Handle file, void* buffer, std::uint32_t count, std::uint32_t* done) override {
        auto* at = static_cast<char*>(buffer);
        std::uint32_t total = 0;
        while (total < count) {
            ssize_t got = ::read(FileDescriptor(file), at + total, count - total);
            if (got < 0) {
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
        while (total < count) {
            ssize_t put = ::write(FileDescriptor(file), at + total, count - total);
            if (put < 0) {
                if (errno == EINTR) continue;
                *done = total;
                return FailErrno();
            }
            if (put == 0) {
                *done = total;
                return Fail(FileError::DiskFull);
            }
            total += static_cast<std::uint32_t>(put);
        }
        *done = total;
        return Succeed();
    }

    bool CreateTemporary(const char* target, TemporaryFile* temporary) override {
        const std::string folder = FolderOf(target);
        int fd = -1;
        if (!g_namedTemporaries) {
            fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
            if (fd >= 0) {
                *temporary = TemporaryFile{fd, {}};
                return Succeed();
            }
            // Only a file system without unnamed files falls back to names.
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return FailErrno();
        }
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = InFolder(folder, TemporaryNameCandidate());
            fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                if (errno == EEXIST) continue;
                return FailErrno();
            }
            // Held for the run's life: the lock tells that a live run owns it.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                int error = errno;
                ::unlink(name.c_str());
                ::close(fd);
                return FailErrno(error);
            }
            *temporary = TemporaryFile{fd, std::move(name)};
            return Succeed();
        }
        return Fail(FileError::AlreadyExists);
    }

    bool Replace(TemporaryFile* temporary, const char* target, ReplaceTarget kind,
                 Handle hold) override {
        const int fd = FileDescriptor(temporary->file);
        int error = PutInPlace(*temporary, target, kind, FileDescriptor(hold));
        if (kind == ReplaceTarget::HeldFile) ::close(FileDescriptor(hold));
        // A close that fails may have lost written data (NFS reports it here).
        if (::close(fd) != 0 && error == 0) error = errno;
        if (error != 0) {
            if (!temporary->name.empty()) ::unlink(temporary->name.c_str());
            *temporary = TemporaryFile{};
            return FailErrno(error);
        }
        *temporary = TemporaryFile{};
        return Succeed();
    }

    bool DiscardTemporary(TemporaryFile* temporary) override {
        bool ok = true;
        int error = 0;
        // Removed while still held: the name leads to our file until then.
        if (!temporary->name.empty() && ::unlink(temporary->name.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (::close(FileDescriptor(temporary->file)) != 0 && ok) {
            ok = false;
            error = errno;
        }
        *temporary = TemporaryFile{};
        return ok ? Succeed() : FailErrno(error);
    }

    bool Inspect(const char* path, PathKind* kind) override {
        struct stat st;
        if (::lstat(path, &st) != 0) {
            if (errno != ENOENT) return FailErrno();
            *kind = PathKind::Missing;
            return Succeed();
        }
        *kind = KindOf(st);
        return Succeed();
    }

    bool Examine(const char* path, PathKind* kind) override {
        struct stat st;
        if (::stat(path, &st) != 0) {
            if (errno != ENOENT) return FailErrno();
            *kind = PathKind::Missing;
            return Succeed();
        }
        *kind = KindOf(st);
        return Succeed();
    }

    bool OpenStream(const char* path, Handle* out) override {
        // O_NONBLOCK: a FIFO without a reader fails (ENXIO) instead of stalling.
        int fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return FailErrno();
        struct stat st;
        if (::fstat(fd, &st) != 0) return CloseAndFail(fd, FileErrorFromErrno(errno));
        if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
            return CloseAndFail(fd, FileError::AccessDenied);
        }
        if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            return CloseAndFail(fd, FileErrorFromErrno(errno));
        }
        *out = fd;
        return Succeed();
    }

    bool ResolvePath(const char* path, std::string* resolved) override {
        std::string name = path;
        // As many links as the system itself follows in one open.
        for (int hops = 0; hops < 40; ++hops) {
            struct stat st;
            if (::lstat(name.c_str(), &st) != 0) {
                if (errno != ENOENT) return FailErrno();
                break;
            }
            if (!S_ISLNK(st.st_mode)) break;
            char link[PATH_MAX];
            ssize_t length = ::readlink(name.c_str(), link, sizeof link - 1);
            if (length < 0) return FailErrno();
            std::string next(link, static_cast<std::size_t>(length));
            name = next[0] == '/' ? next : InFolder(FolderOf(name), next);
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
        const std::filesystem::path made = std::filesystem::absolute(path, error);
        if (error) return FailErrno(error.value());
        *absolute = made.lexically_normal().native();
        return Succeed();
    }

    FileError LastError() override { return t_lastError; }

  private:
    static PathKind KindOf(const struct stat& st) {
        if (S_ISREG(st.st_mode)) return PathKind::File;
        if (S_ISLNK(st.st_mode)) return PathKind::Link;
        if (S_ISDIR(st.st_mode)) return PathKind::Directory;
        return PathKind::Other;
    }

    static bool CloseAndFail(int fd, FileError error) {
        ::close(fd);
        return Fail(error);
    }

    // Keep's one step; 0, or the errno of the failure.
    static int PutInPlace(const TemporaryFile& temporary, const char* target, ReplaceTarget kind,
                          int hold) {
        const int fd = FileDescriptor(temporary.file);
        struct stat now;
        const bool exists = ::lstat(target, &now) == 0;
        if (!exists && errno != ENOENT) return errno;
        switch (kind) {
            case ReplaceTarget::HeldFile: {
                // The name must still lead to the file held since Begin.
                struct stat held;
                if (::fstat(hold, &held) != 0) return errno;
                if (!exists || !SameFile(held, now)) return EWOULDBLOCK;
                CopyIdentity(hold, fd);
                break;
            }
            case ReplaceTarget::Link:
                if (!exists || !S_ISLNK(now.st_mode)) return EWOULDBLOCK;
                break;
            case ReplaceTarget::Missing:
                if (exists) return EEXIST;
                // link() never replaces a name that appeared meanwhile.
                if (temporary.name.empty()) return LinkUnnamed(fd, target);
                if (::link(temporary.name.c_str(), target) != 0) return errno;
                ::unlink(temporary.name.c_str());
                return 0;
        }
        std::string name = temporary.name;
        if (name.empty()) {
            name = LinkUnderFreshName(fd, target);
            if (name.empty()) return errno;
        }
        if (::rename(name.c_str(), target) != 0) {
            int error = errno;
            if (temporary.name.empty()) ::unlink(name.c_str());
            return error;
        }
        return 0;
    }
};

}  // namespace

void UseNamedTemporaries(bool named) { g_namedTemporaries = named; }

FileServices& NativeFileServices() {
    static PosixFileServices services;
    return services;
}

}  // namespace heightconv::system
