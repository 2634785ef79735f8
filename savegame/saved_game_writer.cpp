// Writing the saved game's file. A new file is made beside the old one, given what the old one
// keeps (owner, group, permission bits, access list, attributes), written, forced to disk,
// named and renamed over it; where ChooseWay says so, the old file is written over in place
// instead, or nothing is written.
#include "savegame/saved_game_writer.h"
#include "savegame/saver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

// --- The decision --------------------------------------------------------------------------

enum SaveWay { Replace, InPlace, Fail };

// The steps of putting a new file in the old one's place.
enum Step {
    Looking,     // at the old file, before anything is made
    Making,      // the new file, or its name
    GivingOwner, // the old file's owner, group, permission bits, access list and attributes
    Storing,     // writing the new file and forcing it and its directory to disk
    Renaming,    // the new file over the old one
    Done,        // the new file is in the old one's place and on disk
};

// The step that failed, with the system's errno there.
struct Failure {
    Step step;
    int error;
};

// What a save found before it made anything.
struct Finding {
    bool exists;         // there is an old file
    bool writable;       // it opened for writing, as any writer would open it
    bool readable;       // it opened for reading too
    bool keepable;       // it can be kept while written over (see OpenOldFile)
    bool planted;        // IsPlanted
    bool manyNames;      // it has other names
    bool shared;         // its directory IsShared
    bool kernelFile;     // its directory IsKernelFileSystem
    bool linkBarred;     // the owner of a link on the way may not write where it leads
    bool keepsEveryName; // its directory KeepsEveryName
    bool noInodeLeft;    // the file system has no inode left for a new file
};

// Errors of a feature that the system or the file system lacks, which a save goes on without.
bool IsNoAttribute(int error) {
    return error == ENODATA || error == EOPNOTSUPP;
}
static bool MakesNoUnnamedFile(int error) {
    return error == EOPNOTSUPP;
}
static bool MakesNoRoomAhead(int error) {
    return error == EOPNOTSUPP || error == ENOSYS || error == EINVAL;
}
static bool SyncsNoDirectory(int error) {
    return error == EINVAL || error == EROFS;
}

// Errors that keep a new file from the old one's place while the old file may still be written.
static bool RefusesNewFile(int error, bool noInodeLeft) {
    return error == EROFS || error == EACCES || error == EPERM || error == ENAMETOOLONG ||
           (error == ENOSPC && noInodeLeft);
}
// EACCES: an attribute that the saver may not read; ENOSPC: no room for the attributes twice.
static bool RefusesProperties(int error) {
    return error == EPERM || error == EINVAL || error == EOPNOTSUPP || error == EACCES ||
           error == ENOSPC;
}
static bool RefusesRename(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

// How the save goes on from what it found and the step that failed:
//
// | Found                                                                | Way                   |
// |----------------------------------------------------------------------|-----------------------|
// | an old file that did not open for writing, or is planted; a kernel   | fail                  |
// |   file system; a link whose owner may not write where it leads       |                       |
// | at first: no old file, or one with one name                          | replace               |
// | at first: an old file in a directory that KeepsEveryName             | in place              |
// | at first: other names, in a directory that is not shared             | in place              |
// | at first: other names, in a shared directory                         | replace               |
// | the new file refused: RefusesNewFile                                 | in place              |
// | the owner or the rest refused: RefusesProperties                     | in place (a first     |
// |                                                                      |   save: replace)      |
// | the rename refused: RefusesRename                                    | in place              |
// | anything else                                                        | fail                  |
//
// Writing in place also needs an old file that can be kept, and one without other names in a
// shared directory; without that, "in place" fails.
static SaveWay ChooseWay(const Finding& found, const Failure& failed) {
    if (found.kernelFile || found.linkBarred ||
        (found.exists && (!found.writable || found.planted))) {
        return Fail;
    }
    bool refused = false;
    switch (failed.step) {
    case Looking:
        refused = (found.exists && found.keepsEveryName) || (found.manyNames && !found.shared);
        if (!refused) {
            return Replace;
        }
        break;
    case Making:
        refused = RefusesNewFile(failed.error, found.noInodeLeft);
        break;
    case GivingOwner:
        refused = RefusesProperties(failed.error);
        if (refused && !found.exists) {
            return Replace;
        }
        break;
    case Storing:
    case Done:
        break;
    case Renaming:
        refused = RefusesRename(failed.error);
        break;
    }
    const bool mayWriteOver = found.exists && found.keepable && !(found.manyNames && found.shared);
    return refused && mayWriteOver ? InPlace : Fail;
}

// Whether the user `user` of the group `group` may make files in the directory `directory`, by
// its permission bits.
static bool MayMakeFiles(const struct stat& directory, uid_t user, gid_t group) {
    const mode_t wanted = user == directory.st_uid    ? S_IWUSR | S_IXUSR
                          : group == directory.st_gid ? S_IWGRP | S_IXGRP
                                                      : S_IWOTH | S_IXOTH;
    return user == 0 || (directory.st_mode & wanted) == wanted;
}

// Whether the owner of a link could write where the link leads: the file `file`, by its
// permission bits (its owner always could, who may change them), or where there is none
// (null), a new file in `directory`. A save through a link does no more than the link's owner
// could have done. The saver's own links are left to the system, which knows all its groups.
static bool MayWriteThere(const LinkOwner& owner, const struct stat* file,
                          const struct stat& directory) {
    if (owner.user == geteuid()) {
        return true;
    }
    if (file == nullptr) {
        return MayMakeFiles(directory, owner.user, owner.group);
    }
    const mode_t wanted = owner.group == file->st_gid ? S_IWGRP : S_IWOTH;
    return owner.user == 0 || owner.user == file->st_uid || (file->st_mode & wanted) != 0;
}

// --- The old file ----------------------------------------------------------------------------

// The most of an old file that writing in place keeps, to put back should the write fail.
static const int longestKept = 4096;

// Opens the old file at `place` for writing, and for reading too where it may, as any writer
// would, and notes in `found` what it and its directory are. A file of the kernel's own file
// systems is not opened at all. Returns the open file, or -1.
//
// An old file can be kept while it is written over when it is small enough, or when it cannot
// be read at all: what the saver cannot read it could not load either, and it is written over
// only once the room for the game is made.
static int OpenOldFile(const SavedGamePlace& place, struct stat* info, Finding* found) {
    struct stat directory;
    found->kernelFile = IsKernelFileSystem(place.directory);
    if (found->kernelFile || fstat(place.directory, &directory) != 0) {
        found->exists = true;
        return -1;
    }
    int file = OpenPlainFile(place.directory, place.name, O_RDWR, info);
    found->readable = file >= 0;
    if (file < 0 && errno == EACCES) {
        file = OpenPlainFile(place.directory, place.name, O_WRONLY, info);
    }
    found->exists = file >= 0 || errno != ENOENT;
    found->writable = file >= 0;
    found->shared = IsShared(directory);
    found->keepsEveryName = KeepsEveryName(place.directory);
    if (found->writable || !found->exists) {
        const struct stat* where = found->exists ? info : nullptr;
        for (int i = 0; i < place.linkOwnerCount; ++i) {
            found->linkBarred =
                found->linkBarred || !MayWriteThere(place.linkOwners[i], where, directory);
        }
    }
    if (found->writable) {
        found->keepable = !found->readable || info->st_size <= longestKept;
        found->planted = IsPlanted(directory, *info);
        found->manyNames = info->st_nlink > 1;
    }
    return file;
}

// Writes over the old file `file`, with the status `old`, itself. Room for the game is made
// first where the file system can (so that a full disk fails before anything is written), the
// old bytes are kept where the file is `readable`, the new text covers the old from the start
// and only then is the file cut to its length and forced to disk. Should any of that fail, the
// old bytes are written back. A file that cannot be read is written only where the room was
// made. Set-id bits come off first.
static int WriteInPlace(int file, const struct stat& old, bool readable, const char* text,
                        int length) {
    char kept[longestKept + 1];
    const int size = readable ? ReadAt(file, kept, sizeof kept) : 0;
    if (size < 0 || size > longestKept) {
        return 0;
    }
    const mode_t setId = S_ISUID | S_ISGID;
    if ((old.st_mode & setId) != 0 && fchmod(file, old.st_mode & 07777 & ~setId) != 0) {
        return 0;
    }
    const int room = posix_fallocate(file, 0, length);
    int written = 0;
    bool cut = false;
    int ok = room == 0 || (readable && MakesNoRoomAhead(room));
    if (!ok) {
        errno = room;
    }
    if (ok) {
        written = WriteAt(file, text, length);
        ok = written == length && ftruncate(file, length) == 0;
        cut = ok && size > length;
    }
    if (ok && fsync(file) == 0) {
        return 1;
    }
    const int error = errno;
    if (readable) {
        WriteAt(file, kept, cut ? size : std::min(written, size));
        if (ftruncate(file, size) == 0) {
            fsync(file);
        }
    }
    errno = error;
    return 0;
}

// --- What killed saves left ----------------------------------------------------------------

// A new file's name: "<base>.tmp-<saver>-<number>".
static const char* const newFileMark = ".tmp-";

// Reads the decimal number at the start of `text` in the form the writer gives it (digits, no
// sign, no leading zero) and sets `end` just past it. Returns it, or -1 when there is none.
static long long ReadCount(const char* text, const char** end) {
    if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] >= '0' && text[1] <= '9')) {
        return -1;
    }
    errno = 0;
    char* after = nullptr;
    const long long value = std::strtoll(text, &after, 10);
    if (errno != 0) {
        return -1;
    }
    *end = after;
    return value;
}

// The saver in `name` when it is exactly the name of a new file beside `base`; 0 for any other.
static long NewFileSaver(const char* name, const char* base) {
    const size_t baseLength = std::strlen(base);
    const size_t markLength = std::strlen(newFileMark);
    if (std::strncmp(name, base, baseLength) != 0 ||
        std::strncmp(name + baseLength, newFileMark, markLength) != 0) {
        return 0;
    }
    const char* pos = name + baseLength + markLength;
    const long long saver = ReadCount(pos, &pos);
    if (saver <= 0 || saver > INT_MAX || *pos != '-') {
        return 0;
    }
    // Counted in long long: where long has 32 bits (armhf, the browser) a number above INT_MAX
    // is still a number, and UINT_MAX as a long is -1.
    const long long number = ReadCount(pos + 1, &pos);
    if (number < 0 || number > static_cast<long long>(UINT_MAX) || *pos != '\0') {
        return 0;
    }
    return static_cast<long>(saver);
}

// Removes the new files beside `base` in `directory` that saves left when they were killed
// before their rename, and that no saver holds.
static void RemoveLeftovers(int directory, const char* base) {
    const int listing = OpenListing(directory);
    DIR* entries = listing < 0 ? nullptr : fdopendir(listing);
    if (entries == nullptr) {
        if (listing >= 0) {
            close(listing);
        }
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        const long saver = NewFileSaver(entry->d_name, base);
        if (saver > 0) {
            RemoveLeftover(directory, entry->d_name, saver);
        }
    }
    closedir(entries);
}

// --- The new file ----------------------------------------------------------------------------

// Tries at a free name before giving up.
static const int nameTries = 100;

struct NewFile {
    int file;
    bool named;              // it has the name `name` in its directory
    char name[NAME_MAX + 1]; // its name, or the one it gets
};

// Puts a fresh name for a new file beside `base` into `name`, with a random number that no
// other user can foresee. Returns false, with errno ENAMETOOLONG, where it would be too long.
static bool NewFileName(const char* base, char* name) {
    static unsigned serial;
    unsigned number = 0;
    if (getentropy(&number, sizeof number) != 0) {
        number = ++serial;
    }
    if (std::snprintf(name, NAME_MAX + 1, "%s%s%ld-%u", base, newFileMark, ThisSaver(), number) >
        NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// Whether `name` in `directory` is the open file `file`.
static bool StillNamed(int directory, const char* name, int file) {
    struct stat named;
    struct stat open;
    return fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(file, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Makes a new file in `directory`, held from the start: without a name where the system can,
// otherwise (unless `unnamedOnly`) exclusively under a fresh name beside `base`, never through
// a link. Returns false with errno set where none can be made.
static bool MakeNewFile(int directory, const char* base, mode_t mode, bool unnamedOnly,
                        NewFile* made) {
    made->named = false;
    if (!NewFileName(base, made->name)) {
        return false;
    }
    made->file = OpenUnnamedFile(directory, mode);
    if (made->file >= 0) {
        HoldNewFile(made->file); // no one else can have a file without a name
        return true;
    }
    if (!MakesNoUnnamedFile(errno) || unnamedOnly) {
        return false;
    }
    for (int tries = 0; tries < nameTries; ++tries) {
        made->file = openat(directory, made->name,
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made->file < 0 && errno != EEXIST) {
            return false;
        }
        // Between its making and its hold, another save may have taken it for a leftover.
        if (made->file >= 0 && HoldNewFile(made->file) &&
            StillNamed(directory, made->name, made->file)) {
            made->named = true;
            return true;
        }
        if (made->file >= 0) {
            close(made->file);
        }
        if (!NewFileName(base, made->name)) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// Gives an unnamed new file a fresh name beside `base`.
static bool NameNewFile(int directory, const char* base, NewFile* made) {
    for (int tries = 0; tries < nameTries; ++tries) {
        if (NameUnnamedFile(made->file, directory, made->name) == 0) {
            made->named = true;
            return true;
        }
        if (errno != EEXIST || !NewFileName(base, made->name)) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// Gives the new file `file` the owner and group of the old file `old` (open as `oldFile`), its
// permission bits without set-id bits, its access list and attributes. A first save's file
// (`old` null) goes to the owner of the link that named it, where that user may make files in
// the directory, and otherwise to the directory's owner. Returns 0, or the system's errno.
static int GiveProperties(int file, const SavedGamePlace& place, int oldFile,
                          const struct stat* old) {
    struct stat info;
    struct stat directory;
    if (fstat(file, &info) != 0 || fstat(place.directory, &directory) != 0) {
        return errno;
    }
    uid_t user = directory.st_uid;
    gid_t group = directory.st_gid;
    if (old != nullptr) {
        user = old->st_uid;
        group = old->st_gid;
    } else if (place.throughLink && MayMakeFiles(directory, place.linkUser, place.linkGroup)) {
        user = place.linkUser;
        group = (directory.st_mode & S_ISGID) != 0 ? directory.st_gid : place.linkGroup;
    }
    const bool givesAway = old != nullptr || user != geteuid();
    if (givesAway && (info.st_uid != user || info.st_gid != group) &&
        fchown(file, user, group) != 0) {
        return errno;
    }
    if (old == nullptr) {
        return 0;
    }
    // After the owner, which takes set-id bits off.
    if (fchmod(file, old->st_mode & 0777) != 0) {
        return errno;
    }
    return CopyAttributes(oldFile, file);
}

// Whether the file system of `directory` has no inode left for a new file.
static bool NoInodeLeft(int directory) {
    struct statvfs info;
    return fstatvfs(directory, &info) == 0 && info.f_files > 0 &&
           (info.f_ffree == 0 || info.f_favail == 0);
}

// Makes a rename in `directory` durable; false, with errno set, when the storage did not take
// it. A directory that cannot be opened is no failure.
static bool SyncDirectory(int directory) {
    const int file = OpenListing(directory);
    if (file < 0) {
        return true;
    }
    const bool synced = fsync(file) == 0 || SyncsNoDirectory(errno);
    const int error = errno;
    close(file);
    errno = error;
    return synced;
}

// Removes the new file `made` and tells that `step` failed with the system's errno `error`.
static Failure Discard(int directory, const NewFile& made, Step step, int error) {
    if (made.named) {
        unlinkat(directory, made.name, 0);
    }
    close(made.file);
    return {step, error};
}

// Puts a new file holding `text` in the place of the old file (`old`, open as `oldFile`; null
// for a first save). Returns the step that failed, the new file gone again, or Done once it is
// there and on disk. Where the directory KeepsEveryName (only a first save gets here then), the
// new file is made without a name and named as the saved game itself, or not at all.
static Failure PutNewFile(const SavedGamePlace& place, const char* text, int length, int oldFile,
                          const struct stat* old, const Finding& found) {
    const int directory = place.directory;
    const bool nameAtOnce = found.keepsEveryName;
    // Until its bits are set, a file that replaces another is private; a first save's file gets
    // the bits that the user's file creation mask leaves.
    NewFile made;
    if (!MakeNewFile(directory, place.name, old != nullptr ? 0600 : 0666, nameAtOnce, &made)) {
        return {Making, errno};
    }
    const int refused = GiveProperties(made.file, place, oldFile, old);
    if (refused != 0 && ChooseWay(found, {GivingOwner, refused}) != Replace) {
        return Discard(directory, made, GivingOwner, refused);
    }
    if (WriteAt(made.file, text, length) != length || fsync(made.file) != 0) {
        return Discard(directory, made, Storing, errno);
    }
    if (nameAtOnce) {
        if (NameUnnamedFile(made.file, directory, place.name) != 0) {
            return Discard(directory, made, Making, errno);
        }
    } else if (!made.named && !NameNewFile(directory, place.name, &made)) {
        return Discard(directory, made, Making, errno);
    } else if (renameat(directory, made.name, directory, place.name) != 0) {
        return Discard(directory, made, Renaming, errno);
    }
    close(made.file);
    return SyncDirectory(directory) ? Failure{Done, 0} : Failure{Storing, errno};
}

int WriteSavedGameFile(const SavedGamePlace& place, const char* text, int length) {
    Finding found = {};
    struct stat info = {};
    const int old = OpenOldFile(place, &info, &found);
    SaveWay way = ChooseWay(found, {Looking, 0});
    int ok = 0;
    if (way != Fail) {
        RemoveLeftovers(place.directory, place.name);
    }
    if (way == Replace) {
        const Failure failed =
            PutNewFile(place, text, length, old, found.exists ? &info : nullptr, found);
        found.noInodeLeft =
            failed.step == Making && failed.error == ENOSPC && NoInodeLeft(place.directory);
        ok = failed.step == Done;
        way = ok ? Replace : ChooseWay(found, failed);
    }
    if (way == InPlace) {
        ok = WriteInPlace(old, info, found.readable, text, length);
    }
    if (old >= 0) {
        ok = close(old) == 0 && ok;
    }
    return ok;
}
