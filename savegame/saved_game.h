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

// Writes the board, turn, counters, last-moved square and flags to the file, then ends the
// standard output line with "OK!" (or "Failed!"). A save that fails keeps the game saved before.
int SaveGame();
// Reads the saved game back into the game record, then ends the standard output line with
// "OK!" (or "Failed!"). A missing or malformed file changes nothing; a file that a save would
// not write counts as no saved game (SavedGameMissing).
int LoadGame();

// What the player is told in the status line about a failed save or load; null for success.
const char* SavedGameProblem(int result);

// The 79-byte text of the stored part of `state`, and its checked reverse. Parsing changes
// the stored fields of `out` only when the whole text is valid; it returns SavedGameOk or
// SavedGameDamaged.
int FormatSavedGame(const GameState& state, char* buffer, int size);
int ParseSavedGame(const char* text, int length, GameState* out);
