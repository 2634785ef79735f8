// The desktop's saver is a process. Its new files are made without a name where the file system
// can (O_TMPFILE) and held with flock, a lock that ends with the process that holds it, whatever
// number the process has where it runs (another container, a process-id namespace in which the
// game is process 1).
#include "savegame/saver.h"
#include "savegame/saved_game_place.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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
// One that this process may not open, or not lock, stays.
void RemoveLeftover(int directory, const char* name, long) {
    struct stat info;
    const int file = OpenPlainFile(directory, name, O_RDONLY, &info);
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

// The attribute `attribute` of `file` (with null, the list of the names of its attributes) in a
// buffer of its own, to be freed, and its size in `size`. Null with errno set where the file
// has no such attribute (ENODATA), its file system none at all (EOPNOTSUPP), or it cannot be
// read.
static char* ReadAttribute(int file, const char* attribute, ssize_t* size) {
    // Asked for its size first; an attribute that grew meanwhile is asked for again.
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t wanted = attribute != nullptr ? fgetxattr(file, attribute, nullptr, 0)
                                                    : flistxattr(file, nullptr, 0);
        char* value = wanted < 0 ? nullptr : static_cast<char*>(std::malloc(wanted + 1));
        if (value == nullptr) {
            if (wanted >= 0) {
                errno = ENOMEM;
            }
            return nullptr;
        }
        *size = attribute != nullptr ? fgetxattr(file, attribute, value, wanted)
                                     : flistxattr(file, value, wanted);
        if (*size >= 0) {
            return value;
        }
        std::free(value);
        if (errno != ERANGE) {
            return nullptr;
        }
    }
    return nullptr;
}

// Gives `to` the attribute `attribute` of `from`, or takes it off `to` where `from` has none.
static int CopyAttribute(int from, int to, const char* attribute) {
    ssize_t size = 0;
    char* value = ReadAttribute(from, attribute, &size);
    int error = 0;
    if (value != nullptr) {
        error = fsetxattr(to, attribute, value, size, 0) == 0 ? 0 : errno;
    } else if (errno == ENODATA || errno == EOPNOTSUPP) {
        const bool none =
            fremovexattr(to, attribute) == 0 || errno == ENODATA || errno == EOPNOTSUPP;
        error = none ? 0 : errno;
    } else {
        error = errno;
    }
    std::free(value);
    return error;
}

// The access list is copied exactly: where `from` has none, the one that the directory's default
// list gave the new file comes off.
int CopyAttributes(int from, int to) {
    int error = CopyAttribute(from, to, "system.posix_acl_access");
    ssize_t size = 0;
    char* names = error != 0 ? nullptr : ReadAttribute(from, nullptr, &size);
    if (error == 0 && names == nullptr && errno != EOPNOTSUPP) {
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
