// The one saved game, "tovrik.sav" in the start directory.
#pragma once

#include "rules/board.h"

// Results of SaveGame and LoadGame.
enum SavedGameResult {
    SavedGameOk = 1,
    SavedGameMissing = 0,     // loading: no saved game yet
    SavedGameUnreadable = -1, // loading: the file exists but cannot be read
    SavedGameDamaged = -2,    // loading: the file is short or malformed
    SavedGameNotWritten = -3, // saving: the new file could not be written; the old one is kept
};

// The file name, relative to the current directory, which is the active picture directory
// two levels below the start directory.
extern const char* const savedGamePath;

// Writes the board, turn, counters, last-moved square and flags, then ends the standard
// output line with "OK!" (or "Failed!"). The previous file is replaced only once the new
// one is complete on disk; a link is followed to the file it leads to, whose owner, group and
// permission bits the new file keeps (set-id bits excepted). A link in a shared directory with
// the sticky bit that belongs neither to the saver nor to the directory's owner is not
// followed: nothing is written (SavedGameNotWritten). A file this process may not write is
// left as it is (SavedGameNotWritten). Where no new file can take the old one's place but the
// old file may be written, the file is written over in place; should that fail, the old bytes
// are written back, so the old game is kept there too. A file that cannot be read or is larger
// than 4 KiB is not written over, nor is a file with other names in a shared directory with
// the sticky bit (a new file takes this name alone there, or nothing is written). A file size
// limit fails the save rather than ending the game.
int SaveGame();
// Reads the saved game back into the game record, then ends the standard output line with
// "OK!" (or "Failed!"). A missing or malformed file changes nothing; a link that a save would
// not follow counts as no saved game (SavedGameMissing).
int LoadGame();

// What the player is told in the status line about a failed save or load; null for success.
const char* SavedGameProblem(int result);

// The 79-byte text of the stored part of `state`, and its checked reverse. Parsing changes
// the stored fields of `out` only when the whole text is valid; it returns SavedGameOk or
// SavedGameDamaged.
int FormatSavedGame(const GameState& state, char* buffer, int size);
int ParseSavedGame(const char* text, int length, GameState* out);
