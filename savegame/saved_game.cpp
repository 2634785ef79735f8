// Writing and reading the saved game.
//
// The file is plain text: eight lines of eight cell codes, one line per row from the top,
// then turn, both counters, the last-moved square and both flags as seven digits with no
// line end. Every value is one digit, so the file is always 79 bytes.
//
// Saving writes a new file beside the old one, forces it to disk and renames it over the old
// one, so a failed or interrupted save never costs the game saved before. A "tovrik.sav" that
// is a symbolic link is followed: the file it leads to is replaced and the link stays. Links
// are followed by the game itself, one name at a time, and in a directory that everyone may
// write and that has the sticky bit only a link of the saver's own or of the directory's owner
// is followed (as the system does where it protects such links); another link fails the save
// and is no saved game to load. All the work on the file is done in its directory, opened once.
// The new file gets the old one's owner, group and permission bits (never set-id bits); a
// first save by another user than the directory's owner (root) gives the file to the
// directory's owner where it may. A file the player may not write is not replaced. When the
// old file may be written but a new one cannot take its place (the new file cannot be made or
// given the old one's owner, the rename is refused) or must not (the file has other names
// too), the game is written over it in place, keeping the old bytes to write back should that
// fail; a file with other names in a shared directory with the sticky bit, where anyone may
// have linked it, is never written over. Temporary files that killed saves left beside the
// file are removed by the next save. Loading checks the whole file before it changes anything.
#include "savegame/saved_game.h"
#include "savegame/saver.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const savedGamePath = "../../tovrik.sav";

// More links than this in a row are taken for a loop, as the system itself would.
static const int longestLinkChain = 40;
// Tries at a free name for the new file before giving up.
static const int temporaryNameTries = 100;

// Exactly the file the game writes; anything longer is not a saved game of ours.
static const int savedGameSize = 79;
static const int longestAccepted = savedGameSize + 8 + 2; // CRLF row ends and a final line end

static void EndMenuLine(int ok) {
    std::puts(ok ? "OK!" : "Failed!");
}

// The stored fields after the board, in file order.
static int* TrailingFields(GameState& state, int index) {
    int* fields[] = {
        &state.turn,         &state.whitePieceCount, &state.blackPieceCount, &state.lastMovedColumn,
        &state.lastMovedRow, &state.movedThisTurn,   &state.capturedThisTurn};
    return fields[index];
}

static const int trailingLow[7] = {1, 0, 0, 0, 0, 0, 0};
static const int trailingHigh[7] = {2, 9, 9, 8, 8, 1, 1};

int FormatSavedGame(const GameState& state, char* buffer, int size) {
    GameState copy = state;
    int length = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            length += std::snprintf(buffer + length, size - length, "%d", copy.board[column][row]);
        }
        length += std::snprintf(buffer + length, size - length, "\n");
    }
    for (int i = 0; i < 7; ++i) {
        length += std::snprintf(buffer + length, size - length, "%d", *TrailingFields(copy, i));
    }
    return length;
}

// Reads one digit in [low, high] at `pos`.
static int ReadDigit(const char* text, int length, int& pos, int low, int high, int& value) {
    if (pos >= length || text[pos] < '0' || text[pos] > '9') {
        return 0;
    }
    value = text[pos++] - '0';
    return value >= low && value <= high;
}

// Accepts LF or CRLF, and moves past nothing else: a carriage return on its own is no line end
// (after the last value it would be a stray byte that the file must not have).
static int ReadLineEnd(const char* text, int length, int& pos) {
    int end = pos;
    if (end < length && text[end] == '\r') {
        ++end;
    }
    if (end < length && text[end] == '\n') {
        pos = end + 1;
        return 1;
    }
    return 0;
}

int ParseSavedGame(const char* text, int length, GameState* out) {
    GameState parsed = *out;
    int pos = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            int code = 0;
            if (!ReadDigit(text, length, pos, Empty, BlackKing, code)) {
                return SavedGameDamaged;
            }
            // The light squares are never played: a piece there could neither be seen nor move.
            if (code != Empty && !IsDarkSquare(column, row)) {
                return SavedGameDamaged;
            }
            parsed.board[column][row] = code;
        }
        if (!ReadLineEnd(text, length, pos)) {
            return SavedGameDamaged;
        }
    }
    for (int i = 0; i < 7; ++i) {
        if (!ReadDigit(text, length, pos, trailingLow[i], trailingHigh[i],
                       *TrailingFields(parsed, i))) {
            return SavedGameDamaged;
        }
    }
    ReadLineEnd(text, length, pos);
    if (pos != length) {
        return SavedGameDamaged;
    }
    *out = parsed;
    return SavedGameOk;
}

// --- Where the file is --------------------------------------------------------------------

// Directories on the way to the file are opened only to be walked through and worked in.
static const int walkFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// How far a walk through links has got.
struct LinkWalk {
    int linksLeft;    // more links than this in a row are taken for a loop, as the system does
    bool refusedLink; // a link that may not be followed was met
};

// Whether the directory with the status `directory` is one that everyone may write and that has
// the sticky bit (/tmp, a shared folder): anyone may put a name there.
static bool IsShared(const struct stat& directory) {
    const mode_t shared = S_ISVTX | S_IWOTH;
    return (directory.st_mode & shared) == shared;
}

// Whether a link with the status `link`, in the directory with the status `directory`, may be
// followed. Anyone may put a link into a directory that everyone may write and that has the
// sticky bit (/tmp), under a name that another user's program will use. There only a link of
// this user's or of the directory's owner is followed, as the system does where its own
// protection of such links (fs.protected_symlinks) is turned on; here it always is.
static bool MayFollow(const struct stat& directory, const struct stat& link) {
    return !IsShared(directory) || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// Reads the link `name` in the directory `at` into `target` (PATH_MAX bytes). Returns 1 for a
// link that may be followed, 0 for a name that is no link or does not exist, and -1 with errno
// set otherwise.
static int ReadLink(int at, const char* name, char* target, LinkWalk* walk) {
    struct stat info;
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
    const int link = ReadLink(at, name, target, walk);
    if (link <= 0) {
        return link < 0 ? -1 : openat(at, name, walkFlags | O_NOFOLLOW);
    }
    char last[NAME_MAX + 1];
    const int holder = Walk(at, target, last, walk);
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
    const int link = ReadLink(directory, name, target, walk);
    if (link == 0) {
        return directory;
    }
    const int holder = link < 0 ? -1 : Walk(directory, target, name, walk);
    const int error = errno;
    close(directory);
    errno = error;
    return holder;
}

// Opens the directory that holds the saved game, wherever links lead, and puts the file's own
// name in it into `name`. Returns -1 with errno set where it cannot be reached; `refusedLink`
// (where not null) then tells a link that may not be followed.
static int FindSavedGame(char* name, bool* refusedLink) {
    LinkWalk walk = {longestLinkChain, false};
    const int directory = Walk(AT_FDCWD, savedGamePath, name, &walk);
    if (refusedLink != nullptr) {
        *refusedLink = walk.refusedLink;
    }
    return directory;
}

// Opens the file `name` in `directory` with `flags` when it is a plain file, judged before it
// is opened: opening a device may act on it, and a pipe may keep the game waiting for ever.
// Returns -1 with errno set otherwise (ENOENT when there is no such file).
static int OpenPlainFile(int directory, const char* name, int flags, struct stat* info) {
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

// A directory opened to be read or forced to disk (-1 where it may not be read).
static int OpenListing(int directory) {
    return openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// --- Reading and writing whole texts -------------------------------------------------------

// Writes `text` at the start of `file`, also when the system takes it in parts. Returns how
// many bytes were written: fewer than `length`, with errno set, when the system took no more
// (a write that takes nothing without saying why counts as a full disk).
static int WriteAt(int file, const char* text, int length) {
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

// Reads `file` from its start into `buffer`, up to its end or `size` bytes. Returns how many
// bytes were read, or -1 with errno set.
static int ReadAt(int file, char* buffer, int size) {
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

// --- New files beside the old one, and what killed saves left ------------------------------

// The name of a new file beside the file `name`: "<name>.tmp-<saver>-<count>".
static const char* const temporaryMark = ".tmp-";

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

// The saver in `name` when it is exactly the name of a new file that a save of `base` made
// ("<base>.tmp-<saver>-<count>"); 0 for any other name.
static long TemporarySaver(const char* name, const char* base) {
    const size_t baseLength = std::strlen(base);
    const size_t markLength = std::strlen(temporaryMark);
    if (std::strncmp(name, base, baseLength) != 0 ||
        std::strncmp(name + baseLength, temporaryMark, markLength) != 0) {
        return 0;
    }
    const char* pos = name + baseLength + markLength;
    const long long saver = ReadCount(pos, &pos);
    if (saver <= 0 || saver > INT_MAX || *pos != '-') {
        return 0;
    }
    // Counted in long long: where long has 32 bits (i386, armhf, the browser) a count above
    // INT_MAX is still a count, and UINT_MAX as a long is -1.
    const long long count = ReadCount(pos + 1, &pos);
    if (count < 0 || count > static_cast<long long>(UINT_MAX) || *pos != '\0') {
        return 0;
    }
    return static_cast<long>(saver);
}

// Removes the new files that saves of `base` left beside it in `directory` when they were
// killed before their rename. Only plain files named exactly as a save names them are removed,
// and only when the saver that made them no longer runs: a game still saving keeps its file.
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
        const long saver = TemporarySaver(entry->d_name, base);
        struct stat info;
        if (saver > 0 && !SaverRunning(saver) &&
            fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            unlinkat(directory, entry->d_name, 0);
        }
    }
    closedir(entries);
}

// Creates a new file beside `name` in `directory` under a name of this saver's own
// (NAME_MAX + 1 bytes), exclusively and never through a link: a name that is taken, by a
// leftover file or link or by another game saving in the same directory, is passed over.
// Returns the open file, or -1 with errno set.
static int CreateTemporary(int directory, const char* name, mode_t mode, char* temporary) {
    static unsigned serial;
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        if (std::snprintf(temporary, NAME_MAX + 1, "%s%s%ld-%u", name, temporaryMark, ThisSaver(),
                          serial++) > NAME_MAX) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int file = openat(directory, temporary,
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    return -1;
}

// Makes a rename in `directory` durable; false when the storage did not take it (the new name
// may be lost when the machine stops, and in a browser the save is not kept at all). A
// directory that cannot be opened, or a file system that cannot force directories to disk, is
// no failure: the rename is as durable there as it can be made.
static bool SyncDirectory(int directory) {
    const int file = OpenListing(directory);
    if (file < 0) {
        return true;
    }
    const bool synced = fsync(file) == 0 || errno == EINVAL || errno == EROFS;
    close(file);
    return synced;
}

// --- Putting the game in the old one's place ------------------------------------------------

// What became of putting a new file in the old one's place.
enum Replacement {
    Replaced,
    NotReplaced, // the save failed; the old file is as it was, or the new one took its place
                 // but the storage did not keep the new name
    Refused,     // no new file can take the old one's place; nothing was written
};

// Whether the system's answer `error` to a rename refuses a new file in the old one's place,
// rather than failing to write it: a directory that takes no new file, a rename that may not
// replace the old file (another user's file in a directory with the sticky bit, a file
// mounted in place).
static int IsRefusal(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

// The most of an old file that writing in place keeps, to put back should the write fail. A
// saved game has 79 bytes; a larger file is no game, and is not written over in place.
static const int longestKept = 4096;

// Writes over the old file `file`, with the status `old`, itself. Room for the game is made
// first where the file system can (so that a full disk fails before anything is written), the
// old bytes are kept, the new text covers the old from the start and only then is the file cut
// to its length and forced to disk. Should any of that fail, the old bytes are written back.
// Set-id bits come off first: no saved game keeps them.
static int WriteInPlace(int file, const struct stat& old, const char* text, int length) {
    char kept[longestKept + 1];
    const int size = ReadAt(file, kept, sizeof kept);
    if (size < 0 || size > longestKept) {
        return 0;
    }
    const mode_t setId = S_ISUID | S_ISGID;
    if ((old.st_mode & setId) != 0 && fchmod(file, old.st_mode & 07777 & ~setId) != 0) {
        return 0;
    }
    // A file system that cannot make room beforehand is written all the same.
    const int room = posix_fallocate(file, 0, length);
    int written = 0;
    bool cut = false;
    int ok = room == 0 || room == EOPNOTSUPP || room == ENOSYS || room == EINVAL;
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
    WriteAt(file, kept, cut ? size : std::min(written, size));
    if (ftruncate(file, size) == 0) {
        fsync(file);
    }
    errno = error;
    return 0;
}

// Gives the new file `file` in `directory` the owner and group it should have: the old file's
// (`old`), so that a save by another user (root, say) leaves the file to the one it belonged
// to; for a first save, the directory's owner's, where another user saves into it, so that a
// first save by root in the player's directory is the player's. Returns 0, or the system's
// errno where it refuses.
static int TakeOwner(int file, int directory, const struct stat* old) {
    struct stat info;
    struct stat wanted;
    if (fstat(file, &info) != 0 || (old == nullptr && fstat(directory, &wanted) != 0)) {
        return errno;
    }
    if (old != nullptr) {
        wanted = *old;
    } else if (wanted.st_uid == geteuid()) {
        return 0;
    }
    if (info.st_uid == wanted.st_uid && info.st_gid == wanted.st_gid) {
        return 0;
    }
    return fchown(file, wanted.st_uid, wanted.st_gid) == 0 ? 0 : errno;
}

// Writes `text` to the new file `file`, with the permission bits of `old` when there is an old
// file (null for none), forces it to disk and closes it.
static int FillTemporary(int file, const char* text, int length, const struct stat* old) {
    int ok = WriteAt(file, text, length) == length;
    // Set after the owner, which clears set-id bits, and without them. Where the bits cannot
    // be set the new file stays readable by its owner alone.
    if (ok && old != nullptr) {
        fchmod(file, old->st_mode & 0777);
    }
    ok = ok && fsync(file) == 0;
    ok = close(file) == 0 && ok;
    return ok;
}

// Gives the new file `file`, named `temporary` in `directory`, its owner, fills it and renames
// it over `name`. An owner that cannot be given (unless for an I/O error) or a refused rename
// is refused; a write that fails is a failed save. The new file is removed again on every
// failure.
static Replacement ReplaceFile(int directory, const char* name, const char* text, int length,
                               int file, const char* temporary, const struct stat* old) {
    Replacement result = NotReplaced;
    const int ownerError = TakeOwner(file, directory, old);
    // Where the owner cannot be given, the saver keeps a first save; an old file is written
    // in place, so that it keeps its owner.
    if (ownerError == EIO || (ownerError != 0 && old != nullptr)) {
        result = ownerError == EIO ? NotReplaced : Refused;
        close(file);
    } else if (FillTemporary(file, text, length, old)) {
        if (renameat(directory, temporary, directory, name) == 0) {
            return SyncDirectory(directory) ? Replaced : NotReplaced;
        }
        result = IsRefusal(errno) ? Refused : NotReplaced;
    }
    unlinkat(directory, temporary, 0);
    return result;
}

// Puts a new file with the game in the place of `name` in `directory`, which is the old file
// `old` (null when there is none yet). Where the old file may be written, any failure to make
// a new file beside it (a directory that takes no new file, a read-only file system with the
// file mounted writable into it, a name too long) leaves it to be written in place.
static Replacement PutNewFile(int directory, const char* name, const char* text, int length,
                              const struct stat* old) {
    // Until its bits are set, a file that replaces another is private; a new one gets the
    // bits that the user's file creation mask leaves.
    char temporary[NAME_MAX + 1];
    const int file = CreateTemporary(directory, name, old != nullptr ? 0600 : 0666, temporary);
    if (file < 0) {
        return old != nullptr ? Refused : NotReplaced;
    }
    return ReplaceFile(directory, name, text, length, file, temporary, old);
}

// Saves into the file `name` of `directory`.
static int WriteSavedGameIn(int directory, const char* name, const char* text, int length) {
    // The old file must be a plain file that this process may write, judged as opening it for
    // writing judges it: a read-only file stays as it is. It is read too, where it may be, to
    // keep its bytes when it is written in place.
    struct stat info = {};
    int old = OpenPlainFile(directory, name, O_RDWR, &info);
    if (old < 0 && errno == EACCES) {
        old = OpenPlainFile(directory, name, O_WRONLY, &info);
    }
    if (old < 0 && errno != ENOENT) {
        return 0;
    }
    RemoveLeftovers(directory, name);
    // A file with other names too is written in place: a new file would take only this name,
    // and the others would keep the old game. Not so in a shared directory, where anyone may
    // have made this name a second one of a file anywhere on the file system (the system stops
    // that only where fs.protected_hardlinks is on): there the file is never written over, and
    // a new file takes this name alone or the save fails.
    struct stat place = {};
    const bool manyNames = old >= 0 && info.st_nlink > 1;
    const bool mayWriteOver =
        old >= 0 && !(manyNames && (fstat(directory, &place) != 0 || IsShared(place)));
    const Replacement result = manyNames && mayWriteOver ? Refused
                                                         : PutNewFile(directory, name, text, length,
                                                                      old >= 0 ? &info : nullptr);
    int ok = result == Replaced;
    if (result == Refused && mayWriteOver) {
        ok = WriteInPlace(old, info, text, length);
    }
    if (old >= 0) {
        ok = close(old) == 0 && ok;
    }
    return ok;
}

static int WriteSavedGame(const char* text, int length) {
    char name[NAME_MAX + 1];
    const int directory = FindSavedGame(name, nullptr);
    if (directory < 0) {
        return 0;
    }
    const int ok = WriteSavedGameIn(directory, name, text, length);
    close(directory);
    return ok;
}

int SaveGame() {
    char text[128];
    const int length = FormatSavedGame(gameState, text, sizeof text);
    // A file size limit (RLIMIT_FSIZE) would end the game with SIGXFSZ in the middle of the
    // save; ignored, it makes the write fail as a full disk does, and the save with it.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    const int ok = WriteSavedGame(text, length);
    sigaction(SIGXFSZ, &previous, nullptr);
    EndMenuLine(ok);
    return ok ? SavedGameOk : SavedGameNotWritten;
}

// The file is found as a save finds it: a link that a save would not follow leads to no saved
// game. Only a plain file is read: a pipe or a device in its place would keep the game waiting
// for data that may never come, so it is refused before it is opened.
static int ReadSavedGame() {
    char name[NAME_MAX + 1];
    bool refusedLink = false;
    const int directory = FindSavedGame(name, &refusedLink);
    struct stat info = {};
    const int file = directory < 0 ? -1 : OpenPlainFile(directory, name, O_RDONLY, &info);
    const int error = errno;
    if (directory >= 0) {
        close(directory);
    }
    if (file < 0) {
        return error == ENOENT || refusedLink ? SavedGameMissing : SavedGameUnreadable;
    }
    char text[longestAccepted + 1];
    const int length = ReadAt(file, text, sizeof text);
    close(file);
    if (length < 0) {
        return SavedGameUnreadable;
    }
    if (length > longestAccepted) {
        return SavedGameDamaged;
    }
    return ParseSavedGame(text, length, &gameState);
}

int LoadGame() {
    int result = ReadSavedGame();
    EndMenuLine(result == SavedGameOk);
    return result;
}

const char* SavedGameProblem(int result) {
    switch (result) {
    case SavedGameOk:
        return nullptr;
    case SavedGameMissing:
        return "No saved game!";
    case SavedGameUnreadable:
        return "Can't read the saved game!";
    case SavedGameDamaged:
        return "The saved game is damaged!";
    default:
        return "Game not saved!";
    }
}
