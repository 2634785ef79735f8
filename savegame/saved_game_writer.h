// Writing the saved game's file.
#pragma once

#include "savegame/saved_game_place.h"

// Writes `text` into the file at `place`: a new file put in the old one's place, the old file
// written over in place, or nothing, as the writer's one decision (ChooseWay) says. Returns 1
// once the game is on disk under that name, 0 otherwise.
int WriteSavedGameFile(const SavedGamePlace& place, const char* text, int length);

// Whether the system's errno `error` means that a file has no such attribute, or its file system
// keeps none at all: an attribute that is not there rather than one that cannot be read.
bool IsNoAttribute(int error);
