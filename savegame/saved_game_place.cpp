// Where the saved game is. The game follows links itself, one name at a time from the picture
// directory, so that every link on the way is judged by MayFollow; the walk ends in the
// directory that holds the file, opened once, and all work on the file is done through it.
#include "savegame/saved_game_place.h"
#include "savegame/saved_game.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Directories on the way to the file are opened only to be walked through and worked in.
static const int walkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// How far a walk through links has got.
struct LinkWalk {
    int linksLeft;    // more links than this in a row are taken for a loop, as the system does
    bool refusedLink; // a link that may not be followed was met
    struct stat link; // the last link that named the file (st_nlink 0 while none did)
    int ownerCount;   // the owners of the links followed, each once
    LinkOwner owners[longestLinkChain + 1];
};

bool IsShared(const struct stat& directory) {
    return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & (S_IWOTH | S_IWGRP)) != 0;
}

// Notes the owner of the link `link`, which is followed.
static void NoteOwner(LinkWalk* walk, const struct stat& link) {
    for (int i = 0; i < walk->ownerCount; ++i) {
        if (walk->owners[i].user == link.st_uid && walk->owners[i].group == link.st_gid) {
            return;
        }
    }
    if (walk->ownerCount <= longestLinkChain) {
        walk->owners[walk->ownerCount++] = {link.st_uid, link.st_gid};
    }
}

// Whether a link with the status `link`, in the directory with the status `directory`, may be
// followed: in a shared directory only a link of this user's or of the directory's owner is.
static bool MayFollow(const struct stat& directory, const struct stat& link) {
    return !IsShared(directory) || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// Reads the link `name` in the directory `at` into `target` (PATH_MAX bytes) and its status
// into `info`. Returns 1 for a link that may be followed, 0 for a name that is no link or does
// not exist, and -1 with errno set otherwise.
static int ReadLink(int at, const char* name, char* target, LinkWalk* walk, struct stat& info) {
    if (fstatat(at, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? 0 : -1;
    }
    if (!S_ISLNK(info.st_mode)) {
        return 0;
    }
    struct stat directory;
    if (fstat(at, &directory) != 0) {
        return -1;
    }
    if (!MayFollow(directory, info)) {
        walk->refusedLink = true;
        errno = EACCES;
        return -1;
    }
    if (--walk->linksLeft < 0) {
        errno = ELOOP;
        return -1;
    }
    NoteOwner(walk, info);
    const ssize_t length = readlinkat(at, name, target, PATH_MAX);
    if (length <= 0 || length >= PATH_MAX) {
        if (length >= 0) {
            errno = length == 0 ? ENOENT : ENAMETOOLONG;
        }
        return -1;
    }
    target[length] = '\0';
    return 1;
}

static int Walk(int at, const char* path, char* name, LinkWalk* walk);

// Opens the directory `name` of the directory `at`, following a link there.
static int Enter(int at, const char* name, LinkWalk* walk) {
    char target[PATH_MAX];
    struct stat info;
    const int link = ReadLink(at, name, target, walk, info);
    if (link <= 0) {
        return link < 0 ? -1 : openat(at, name, walkFlags | O_NOFOLLOW);
    }
    // Links on the way to a directory do not name the file.
    const struct stat named = walk->link;
    char last[NAME_MAX + 1];
    const int holder = Walk(at, target, last, walk);
    walk->link = named;
    if (holder < 0) {
        return -1;
    }
    const int entered = openat(holder, last, walkFlags | O_NOFOLLOW);
    close(holder);
    return entered;
}

// Walks `path` from the directory `at` one name at a time, following links itself, so that
// every link on the way is judged by MayFollow. Returns the open directory that holds the
// last name, and puts that name, which is no link, into `name` (NAME_MAX + 1 bytes); -1 with
// errno set where the walk cannot go on. A path that ends in a slash ends in the directory
// itself (".").
static int Walk(int at, const char* path, char* name, LinkWalk* walk) {
    if (path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    int directory = openat(at, path[0] == '/' ? "/" : ".", walkFlags);
    const char* rest = path;
    while (directory >= 0) {
        while (*rest == '/') {
            ++rest;
        }
        const size_t length = std::strcspn(rest, "/");
        if (length > NAME_MAX) {
            close(directory);
            errno = ENAMETOOLONG;
            return -1;
        }
        std::snprintf(name, NAME_MAX + 1, "%.*s", length == 0 ? 1 : static_cast<int>(length),
                      length == 0 ? "." : rest);
        rest += length;
        if (*rest == '\0') {
            break;
        }
        const int next = Enter(directory, name, walk);
        close(directory);
        directory = next;
    }
    if (directory < 0) {
        return -1;
    }
    char target[PATH_MAX];
    struct stat info;
    const int link = ReadLink(directory, name, target, walk, info);
    if (link == 0) {
        return directory;
    }
    if (link > 0) {
        walk->link = info;
    }
    const int holder = link < 0 ? -1 : Walk(directory, target, name, walk);
    const int error = errno;
    close(directory);
    errno = error;
    return holder;
}

int FindSavedGame(SavedGamePlace* place) {
    LinkWalk walk = {longestLinkChain, false, {}, 0, {}};
    place->directory = Walk(AT_FDCWD, savedGamePath, place->name, &walk);
    place->refusedLink = walk.refusedLink;
    place->throughLink = walk.link.st_nlink != 0;
    place->linkUser = walk.link.st_uid;
    place->linkGroup = walk.link.st_gid;
    place->linkOwnerCount = walk.ownerCount;
    std::copy(walk.owners, walk.owners + walk.ownerCount, place->linkOwners);
    return place->directory;
}

bool IsPlanted(const struct stat& directory, const struct stat& file) {
    return IsShared(directory) && S_ISREG(file.st_mode) && file.st_uid != geteuid() &&
           file.st_uid != directory.st_uid;
}

// A device is never opened (opening one may act on it), nor a pipe (it may keep the game
// waiting for ever).
int OpenPlainFile(int directory, const char* name, int flags, struct stat* info) {
    if (fstatat(directory, name, info, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    if (!S_ISREG(info->st_mode)) {
        errno = EINVAL;
        return -1;
    }
    const int file =
        openat(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // What was opened is checked again: the name may have been given to another file since.
    if (file >= 0 && (fstat(file, info) != 0 || !S_ISREG(info->st_mode))) {
        close(file);
        errno = EINVAL;
        return -1;
    }
    return file;
}

int OpenListing(int directory) {
    return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A write that takes nothing without saying why counts as a full disk.
int WriteAt(int file, const char* text, int length) {
    int written = 0;
    while (written < length) {
        const ssize_t part = pwrite(file, text + written, length - written, written);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            if (part == 0) {
                errno = ENOSPC;
            }
            break;
        }
        written += static_cast<int>(part);
    }
    return written;
}

int ReadAt(int file, char* buffer, int size) {
    int length = 0;
    while (length < size) {
        const ssize_t part = pread(file, buffer + length, size - length, length);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part < 0) {
            return -1;
        }
        if (part == 0) {
            break;
        }
        length += static_cast<int>(part);
    }
    return length;
}
