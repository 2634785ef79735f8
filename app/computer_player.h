// The computer opponent that plays Black in single-player mode when the player asked for it.
#pragma once

#include <cstdio>

#include "engine/engine.h"

// 0 when the player did not ask for the computer (single-player mode then hands Black's turn
// straight back), else its level, WeakestLevel..StrongestLevel.
extern int computerLevel;
// The seed of the computer's random choices; a given seed repeats a game's moves.
extern unsigned long computerSeed;

// Reads the player's request from the environment into computerLevel and computerSeed:
// TOVRIK_COMPUTER, a level (unset or empty: no computer), and TOVRIK_COMPUTER_SEED, a whole
// number 0..4294967295 (unset or empty: a seed of its own for each run). A value that is
// refused gets one line on `errors`; the computer then stays off, or takes a seed of its own.
void ReadComputerRequest(std::FILE* errors);

// Thinks about the move of the side to move in `gameState` while the screen stays painted and
// the keys pressed meanwhile stay queued for White's turn. Returns 1 with `*move` set, 0 when
// the side has no move. The move of levels 1 and 2 comes no sooner than about 0.3 s after the
// thinking began, so that the turn can be seen. One body for the desktop (the search on a
// thread of its own), one for the page (the search off the page's main thread).
// Like a keyboard reader, it first hands the words gathered so far to the player's reader
// (SpeakScreen: the end of White's turn is told while the computer thinks), and the keys that
// come meanwhile are kept with HoldKeyPresses (view/keyboard.h), which the readers then take
// one command at a time.
int ThinkComputerMove(EngineMove* move);
