// Writing and reading the saved game.
//
// The file is plain text: eight lines of eight cell codes, one line per row from the top,
// then turn, both counters, the last-moved square and both flags as seven digits with no
// line end. Every value is one digit, so the file is always 79 bytes.
//
// Saving writes a new file beside the old one, forces it to disk and renames it over the old
// one, so a failed or interrupted save never costs the game saved before. A "tovrik.sav" that
// is a symbolic link is followed: the file it leads to is replaced and the link stays. The new
// file gets the old one's owner, group and permission bits. A file the player may not write is
// not replaced. When the old file may be written but a new one cannot take its place (the
// directory takes no new file, the new file cannot be given the old one's owner, the rename is
// refused) or must not (the file has other names too), the game is written over it in place.
// Temporary files that killed saves left beside the file are removed by the next save. Loading
// checks the whole file before it changes anything.
#include "savegame/saved_game.h"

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

// The length of the directory part of `path`, its last slash included; 0 when it has none.
static int DirectoryLength(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
}

// Follows `path` through symbolic links to the file that holds the game, which need not exist
// yet (a link may lead to a file still to be made). Returns 0 for a loop of links or a name
// too long.
static int FollowLinks(const char* path, char* resolved, int size) {
    if (std::snprintf(resolved, size, "%s", path) >= size) {
        return 0;
    }
    for (int links = 0; links <= longestLinkChain; ++links) {
        struct stat info;
        if (lstat(resolved, &info) != 0) {
            return errno == ENOENT;
        }
        if (!S_ISLNK(info.st_mode)) {
            return 1;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(resolved, target, sizeof target);
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) {
            return 0;
        }
        target[length] = '\0';
        // A relative target counts from the directory that holds the link.
        char next[PATH_MAX];
        const int kept = target[0] == '/' ? 0 : DirectoryLength(resolved);
        if (std::snprintf(next, sizeof next, "%.*s%s", kept, resolved, target) >=
                static_cast<int>(sizeof next) ||
            std::snprintf(resolved, size, "%s", next) >= size) {
            return 0;
        }
    }
    return 0;
}

// Writes all of `text`, also when the system takes it in parts.
static int WriteAll(int file, const char* text, int length) {
    int written = 0;
    while (written < length) {
        const ssize_t part = write(file, text + written, length - written);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            // A write that takes nothing without saying why counts as a full disk.
            if (part == 0) {
                errno = ENOSPC;
            }
            return 0;
        }
        written += static_cast<int>(part);
    }
    return 1;
}

// The name of a new file beside `target`: "<target>.tmp-<process id>-<count>".
static const char* const temporaryMark = ".tmp-";

// Reads the decimal number at the start of `text` in the form the writer gives it (digits, no
// sign, no leading zero) and sets `end` just past it. Returns it, or -1 when there is none.
static long ReadCount(const char* text, const char** end) {
    if (text[0] < '0' || text[0] > '9' || (text[0] == '0' && text[1] >= '0' && text[1] <= '9')) {
        return -1;
    }
    errno = 0;
    char* after = nullptr;
    const long value = std::strtol(text, &after, 10);
    if (errno != 0) {
        return -1;
    }
    *end = after;
    return value;
}

// The process id in `name` when it is exactly the name of a new file that a save of `base`
// made ("<base>.tmp-<process id>-<count>"); 0 for any other name.
static long TemporaryOwner(const char* name, const char* base) {
    const size_t baseLength = std::strlen(base);
    const size_t markLength = std::strlen(temporaryMark);
    if (std::strncmp(name, base, baseLength) != 0 ||
        std::strncmp(name + baseLength, temporaryMark, markLength) != 0) {
        return 0;
    }
    const char* pos = name + baseLength + markLength;
    const long process = ReadCount(pos, &pos);
    if (process <= 0 || process > INT_MAX || *pos != '-') {
        return 0;
    }
    const long count = ReadCount(pos + 1, &pos);
    if (count < 0 || count > static_cast<long>(UINT_MAX) || *pos != '\0') {
        return 0;
    }
    return process;
}

// Whether the process `process` no longer runs. One that runs under another user answers
// EPERM and counts as running.
static int ProcessEnded(long process) {
    return kill(static_cast<pid_t>(process), 0) != 0 && errno == ESRCH;
}

// Puts the directory that holds `path` into `directory` ("." for a bare name) and returns the
// length of that part of `path`, where the file's own name begins.
static int DirectoryOf(const char* path, char* directory, int size) {
    const int length = DirectoryLength(path);
    if (length > 0) {
        std::snprintf(directory, size, "%.*s", length, path);
    } else {
        std::snprintf(directory, size, ".");
    }
    return length;
}

// Removes the new files that saves of `target` left beside it when they were killed before
// their rename. Only plain files named exactly as a save names them are removed, and only when
// the process that made them no longer runs: a game still saving keeps its file.
static void RemoveLeftovers(const char* target) {
    char directory[PATH_MAX];
    const int length = DirectoryOf(target, directory, sizeof directory);
    DIR* listing = opendir(directory);
    if (listing == nullptr) {
        return;
    }
    const char* base = target + length;
    while (const dirent* entry = readdir(listing)) {
        const long process = TemporaryOwner(entry->d_name, base);
        struct stat info;
        if (process > 0 && ProcessEnded(process) &&
            fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            unlinkat(dirfd(listing), entry->d_name, 0);
        }
    }
    closedir(listing);
}

// Creates a new file beside `target` under a name of this process's own, exclusively and
// never through a link: a name that is taken, by a leftover file or link or by another game
// saving in the same directory, is passed over. Returns the open file, or -1 with errno set.
static int CreateTemporary(const char* target, mode_t mode, char* name, int size) {
    static unsigned serial;
    for (int attempt = 0; attempt < temporaryNameTries; ++attempt) {
        if (std::snprintf(name, size, "%s%s%ld-%u", target, temporaryMark,
                          static_cast<long>(getpid()), serial++) >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int file = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    return -1;
}

// Makes the rename itself durable; false when the storage did not take it (the new name may
// be lost when the machine stops, and in a browser the save is not kept at all). A directory
// that cannot be opened, or a file system that cannot force directories to disk, is no
// failure: the rename is as durable there as it can be made.
static bool SyncDirectoryOf(const char* path) {
    char directory[PATH_MAX];
    DirectoryOf(path, directory, sizeof directory);
    const int file = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (file < 0) {
        return true;
    }
    const bool synced = fsync(file) == 0 || errno == EINVAL || errno == EROFS;
    close(file);
    return synced;
}

// What became of putting a new file in the old one's place.
enum Replacement {
    Replaced,
    NotReplaced, // the save failed; the old file is as it was, or the new one took its place
                 // but the storage did not keep the new name
    Refused,     // the system allows no new file in the old one's place; nothing was written
};

// Whether the system's answer `error` refuses a new file in the old one's place, rather than
// failing to write it: a directory that takes no new file, an owner that may not be given
// away, a rename that may not replace the old file (another user's file in a directory with
// the sticky bit, a file mounted in place).
static int IsRefusal(int error) {
    return error == EACCES || error == EPERM || error == EBUSY;
}

// Writes over the old file itself. The new text covers the old from the start, and only then
// is the file cut to its length.
static int WriteInPlace(int old, const char* text, int length) {
    int ok = WriteAll(old, text, length);
    ok = ok && ftruncate(old, length) == 0;
    ok = ok && fsync(old) == 0;
    return ok;
}

// Gives the new file `file` the old file's owner and group, so that a save by another user
// (root, say) leaves the file to the one it belonged to. Returns 0 with errno set where the
// system refuses.
static int TakeOwner(int file, const struct stat& old) {
    struct stat info;
    if (fstat(file, &info) != 0) {
        return 0;
    }
    if (info.st_uid == old.st_uid && info.st_gid == old.st_gid) {
        return 1;
    }
    return fchown(file, old.st_uid, old.st_gid) == 0;
}

// Writes `text` to the new file `file`, with the permission bits of `old` when there is an old
// file (null for none), forces it to disk and closes it.
static int FillTemporary(int file, const char* text, int length, const struct stat* old) {
    int ok = WriteAll(file, text, length);
    // Set after the owner, which clears set-id bits. Where the bits cannot be set the new file
    // stays readable by its owner alone.
    if (ok && old != nullptr) {
        fchmod(file, old->st_mode & 0777);
    }
    ok = ok && fsync(file) == 0;
    ok = close(file) == 0 && ok;
    return ok;
}

// Gives the new file `file`, named `temporary`, the old file's owner, fills it and renames it
// over `target`. Only a refused owner or rename counts as refused: a write that fails is a
// failed save. The new file is removed again on every failure.
static Replacement ReplaceFile(const char* target, const char* text, int length, int file,
                               const char* temporary, const struct stat* old) {
    Replacement result = NotReplaced;
    if (old != nullptr && !TakeOwner(file, *old)) {
        result = IsRefusal(errno) ? Refused : NotReplaced;
        close(file);
    } else if (FillTemporary(file, text, length, old)) {
        if (std::rename(temporary, target) == 0) {
            return SyncDirectoryOf(target) ? Replaced : NotReplaced;
        }
        result = IsRefusal(errno) ? Refused : NotReplaced;
    }
    unlink(temporary);
    return result;
}

// Puts a new file with the game in the place of `target`, which is the old file `old` (null
// when there is none yet).
static Replacement PutNewFile(const char* target, const char* text, int length,
                              const struct stat* old) {
    // Until its bits are set, a file that replaces another is private; a new one gets the
    // bits that the user's file creation mask leaves.
    char temporary[PATH_MAX + 32];
    const int file =
        CreateTemporary(target, old != nullptr ? 0600 : 0666, temporary, sizeof temporary);
    if (file < 0) {
        return IsRefusal(errno) ? Refused : NotReplaced;
    }
    return ReplaceFile(target, text, length, file, temporary, old);
}

static int WriteSavedGame(const char* text, int length) {
    char target[PATH_MAX];
    if (!FollowLinks(savedGamePath, target, sizeof target)) {
        return 0;
    }
    // The old file must be a plain file that this process may write, judged as opening it
    // for writing judges it: a read-only file stays as it is.
    const int old = open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info = {};
    if (old < 0 && errno != ENOENT) {
        return 0;
    }
    if (old >= 0 && (fstat(old, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(old);
        return 0;
    }
    RemoveLeftovers(target);
    // A file with other names too is written in place: a new file would take only this name,
    // and the others would keep the old game.
    const Replacement result = old >= 0 && info.st_nlink > 1
                                   ? Refused
                                   : PutNewFile(target, text, length, old >= 0 ? &info : nullptr);
    int ok = result == Replaced;
    if (result == Refused && old >= 0) {
        ok = WriteInPlace(old, text, length);
    }
    if (old >= 0) {
        ok = close(old) == 0 && ok;
    }
    return ok;
}

int SaveGame() {
    char text[128];
    const int length = FormatSavedGame(gameState, text, sizeof text);
    const int ok = WriteSavedGame(text, length);
    EndMenuLine(ok);
    return ok ? SavedGameOk : SavedGameNotWritten;
}

// Only a plain file is read: a pipe or a device in its place would keep the game waiting for
// data that may never come, so it is refused before anything is read from it.
static int ReadSavedGame() {
    const int file = open(savedGamePath, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) {
        return errno == ENOENT ? SavedGameMissing : SavedGameUnreadable;
    }
    struct stat info = {};
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(file);
        return SavedGameUnreadable;
    }
    char text[longestAccepted + 1];
    int length = 0;
    int readFailed = 0;
    while (length < static_cast<int>(sizeof text)) {
        const ssize_t part = read(file, text + length, sizeof text - length);
        if (part < 0 && errno == EINTR) {
            continue;
        }
        if (part <= 0) {
            readFailed = part < 0;
            break;
        }
        length += static_cast<int>(part);
    }
    close(file);
    if (readFailed) {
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
