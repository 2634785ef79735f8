// Saving and loading the one saved game, "tovrik.sav" in the start directory.
#include "savegame/saved_game.h"
#include "savegame/saved_game_place.h"
#include "savegame/saved_game_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const savedGamePath = "../../tovrik.sav";

// The longest file the loader takes: the 79 bytes the game writes, with CRLF row ends and a
// final line end.
static const int longestAccepted = 79 + 8 + 2;

static void EndMenuLine(int ok) {
    std::puts(ok ? "OK!" : "Failed!");
}

static int WriteSavedGame(const char* text, int length) {
    SavedGamePlace place;
    if (FindSavedGame(&place) < 0) {
        return 0;
    }
    const int ok = WriteSavedGameFile(place, text, length);
    close(place.directory);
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

// The file is found as a save finds it: a link that a save would not follow, or a planted file,
// is no saved game. Only a plain file is read.
static int ReadSavedGame() {
    SavedGamePlace place;
    const int directory = FindSavedGame(&place);
    struct stat info = {};
    const int file = directory < 0 ? -1 : OpenPlainFile(directory, place.name, O_RDONLY, &info);
    const int error = errno;
    struct stat where = {};
    const bool planted = file >= 0 && (fstat(directory, &where) != 0 || IsPlanted(where, info));
    if (directory >= 0) {
        close(directory);
    }
    if (file < 0 || planted) {
        if (file >= 0) {
            close(file);
        }
        return planted || error == ENOENT || place.refusedLink ? SavedGameMissing
                                                               : SavedGameUnreadable;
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
