#include "heightconv/system/posix/file_attributes_posix.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace heightconv::system {
namespace {

// Debian's /etc/xattr.conf (libattr1 2.5.1), the rules by which
// `cp --preserve=xattr` copies attributes, embedded so that a replacement
// copies the same wherever it runs, the file there or not, edited or not.
// Its "permissions" entries (the ACLs) are copied: the replacement keeps the
// file's permissions, as `cp --preserve=mode` copies the ACL with the mode.
// Its "skip" entries are never copied.
constexpr const char* kSkippedAttributes[] = {
    "trusted.SGI_ACL_DEFAULT",  // xfs specific
    "trusted.SGI_ACL_FILE",     // xfs specific
    "trusted.SGI_CAP_FILE",     // xfs specific
    "trusted.SGI_DMI_*",        // xfs specific
    "trusted.SGI_MAC_FILE",     // xfs specific
    "xfsroot.*",                // xfs specific; obsolete
    "user.Beagle.*",            // ignore Beagle index data
    "security.evm",             // may only be written by kernel
    "afs.*",                    // AFS metadata and ACLs
    // Beyond the file: file capabilities, which the kernel itself drops on
    // any write to the file, so new content never runs with the privileges
    // given to the old; and the mark of our temporaries.
    "security.capability",
    "user.leveltools.temporary",
};

}  // namespace

bool CopiesExtendedAttribute(const char* name) {
    for (const char* pattern : kSkippedAttributes) {
        if (::fnmatch(pattern, name, 0) == 0) return false;
    }
    return true;
}

namespace {

// The extended attributes are copied after the mode: setting the ACL's
// attribute sets the group bits of the mode from it, while a chmod after it
// would narrow the ACL's mask.
void CopyExtendedAttributes(int from, int to) {
    ssize_t listLength = ::flistxattr(from, nullptr, 0);
    if (listLength <= 0) return;
    auto* names = static_cast<char*>(std::malloc(static_cast<std::size_t>(listLength)));
    if (!names) return;
    listLength = ::flistxattr(from, names, static_cast<std::size_t>(listLength));
    for (ssize_t at = 0; at < listLength;) {
        const char* name = names + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        if (!CopiesExtendedAttribute(name)) continue;
        ssize_t valueLength = ::fgetxattr(from, name, nullptr, 0);
        if (valueLength < 0) continue;
        void* value = std::malloc(valueLength > 0 ? static_cast<std::size_t>(valueLength) : 1);
        if (!value) continue;
        valueLength = ::fgetxattr(from, name, value, static_cast<std::size_t>(valueLength));
        // Attributes the caller may not set (security.*, trusted.* unless
        // root) or the file system does not take are passed over.
        if (valueLength >= 0)
            ::fsetxattr(to, name, value, static_cast<std::size_t>(valueLength), 0);
        std::free(value);
    }
    std::free(names);
}

}  // namespace

void CopyFileAttributes(int from, int to) {
    struct stat old;
    struct stat now;
    if (::fstat(from, &old) != 0 || ::fstat(to, &now) != 0) return;
    mode_t mode = old.st_mode & 07777;
    bool ownerKept = old.st_uid == now.st_uid;
    bool groupKept = old.st_gid == now.st_gid;
    if (!ownerKept || !groupKept) {
        if (::fchown(to, old.st_uid, old.st_gid) == 0) {
            ownerKept = groupKept = true;
        } else if (!groupKept && ::fchown(to, static_cast<uid_t>(-1), old.st_gid) == 0) {
            groupKept = true;
        }
    }
    // Set-id bits on a file of another owner or group would give its
    // program rights the user never gave it.
    if (!ownerKept) mode &= ~static_cast<mode_t>(S_ISUID);
    if (!groupKept) mode &= ~static_cast<mode_t>(S_ISGID);
    ::fchmod(to, mode);  // ENOSYS, EPERM, ENOTSUP where modes cannot be set
    CopyExtendedAttributes(from, to);
}

}  // namespace heightconv::system
