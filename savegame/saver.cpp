// The desktop's saver is a process. Its new files are made without a name where the file system
// can (O_TMPFILE) and held with flock, a lock that ends with the process that holds it, whatever
// number the process has where it runs (another container, a process-id namespace in which the
// game is process 1).
#include "savegame/saver.h"
#include "savegame/saved_game_place.h"
#include "savegame/saved_game_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

long ThisSaver() {
    return static_cast<long>(getpid());
}

// The name under which the system shows this process the open file `file`.
static void OpenFilePath(int file, char* path, int size) {
    std::snprintf(path, size, "/proc/self/fd/%d", file);
}

// An unnamed file gets its name through /proc/self/fd: without it, no unnamed file is made.
int OpenUnnamedFile(int directory, int mode) {
    const int file = openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // Kernels and file systems without unnamed files answer EISDIR or EINVAL too.
    if (file < 0 && (errno == EISDIR || errno == EINVAL)) {
        errno = EOPNOTSUPP;
    }
    char path[32];
    OpenFilePath(file, path, sizeof path);
    struct stat info;
    if (file >= 0 && stat(path, &info) != 0) {
        close(file);
        errno = EOPNOTSUPP;
        return -1;
    }
    return file;
}

int NameUnnamedFile(int file, int directory, const char* name) {
    char path[32];
    OpenFilePath(file, path, sizeof path);
    return linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW);
}

// A file system without these locks holds nothing, and the file is the saver's all the same.
int HoldNewFile(int file) {
    return flock(file, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// The leftover is held while it is removed, and removed only while the name still leads to it.
// It is opened for writing where it may be, as the locks of a network file system (NFS, which
// makes flock a lock on bytes) need; another user's leftover that is only readable is still
// held locally. One that this process may not open, or not lock, stays.
void RemoveLeftover(int directory, const char* name, long) {
    struct stat info;
    int file = OpenPlainFile(directory, name, O_WRONLY, &info);
    if (file < 0 && errno == EACCES) {
        file = OpenPlainFile(directory, name, O_RDONLY, &info);
    }
    if (file < 0) {
        return;
    }
    struct stat now;
    if (flock(file, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino) {
        unlinkat(directory, name, 0);
    }
    close(file);
}

// The longest attribute, or list of names, that is read: the system's own limit is 64 KiB.
static const size_t longestAttribute = 1 << 20;

// The attribute `attribute` of `file` (with null, the list of the names of its attributes) in a
// buffer of its own, to be freed, with its size in `size` and a null byte after it. Null with
// errno set where the file has no such attribute (ENODATA), its file system none at all
// (EOPNOTSUPP), or it cannot be read.
//
// The buffer is never asked for with size 0 (the system then answers the size without copying
// anything), and one that is too small for a value that grew meanwhile grows until it fits.
static char* ReadAttribute(int file, const char* attribute, ssize_t* size) {
    for (size_t room = 256; room <= longestAttribute; room *= 2) {
        char* value = static_cast<char*>(std::malloc(room + 1));
        if (value == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
        *size = attribute != nullptr ? fgetxattr(file, attribute, value, room)
                                     : flistxattr(file, value, room);
        if (*size >= 0 && static_cast<size_t>(*size) <= room) {
            value[*size] = '\0';
            return value;
        }
        std::free(value);
        if (*size >= 0) {
            errno = ERANGE;
        } else if (errno != ERANGE) {
            return nullptr;
        }
    }
    errno = E2BIG;
    return nullptr;
}

// Gives `to` the attribute `attribute` of `from`, or takes it off `to` where `from` has none.
static int CopyAttribute(int from, int to, const char* attribute) {
    ssize_t size = 0;
    char* value = ReadAttribute(from, attribute, &size);
    int error = 0;
    if (value != nullptr) {
        error = fsetxattr(to, attribute, value, size, 0) == 0 ? 0 : errno;
    } else if (IsNoAttribute(errno)) {
        error = fremovexattr(to, attribute) == 0 || IsNoAttribute(errno) ? 0 : errno;
    } else {
        error = errno;
    }
    std::free(value);
    return error;
}

// The access list is copied exactly: where `from` has none, the one that the directory's default
// list gave the new file comes off. The list of names ends in a null byte of ReadAttribute's, so
// that a last name without its own still ends inside the buffer.
int CopyAttributes(int from, int to) {
    int error = CopyAttribute(from, to, "system.posix_acl_access");
    ssize_t size = 0;
    char* names = error != 0 ? nullptr : ReadAttribute(from, nullptr, &size);
    if (error == 0 && names == nullptr && !IsNoAttribute(errno)) {
        error = errno;
    }
    for (const char* name = names; error == 0 && name != nullptr && name < names + size;
         name += std::strlen(name) + 1) {
        if (std::strncmp(name, "user.", 5) == 0) {
            error = CopyAttribute(from, to, name);
        }
    }
    std::free(names);
    return error;
}

// The file systems whose files are the kernel's settings, controls and views of itself.
static const unsigned long kernelFileSystems[] = {
    PROC_SUPER_MAGIC, SYSFS_MAGIC,        DEBUGFS_MAGIC,       TRACEFS_MAGIC,
    SECURITYFS_MAGIC, CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, BPF_FS_MAGIC,
    PSTOREFS_MAGIC,   EFIVARFS_MAGIC,     SELINUX_MAGIC,       SMACK_MAGIC,
    BINFMTFS_MAGIC,   DEVPTS_SUPER_MAGIC, NSFS_MAGIC,          RDTGROUP_SUPER_MAGIC,
    0x62656570, // configfs
    0x65735543, // fusectl
};

// The type is compared in 32 bits: where long has 32 bits, f_type is signed and 0xcafe4a11
// reads as a negative number.
bool IsKernelFileSystem(int directory) {
    struct statfs info;
    if (fstatfs(directory, &info) != 0) {
        return false;
    }
    const unsigned long type = static_cast<uint32_t>(info.f_type);
    return std::find(std::begin(kernelFileSystems), std::end(kernelFileSystems), type) !=
           std::end(kernelFileSystems);
}

// The flags are read through a descriptor of the directory's own: they cannot be read through
// the walk's O_PATH descriptor. A file system without such flags keeps no name for ever.
bool KeepsEveryName(int directory) {
    const int listing = OpenListing(directory);
    int flags = 0;
    const bool read = listing >= 0 && ioctl(listing, FS_IOC_GETFLAGS, &flags) == 0;
    if (listing >= 0) {
        close(listing);
    }
    return read && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}
