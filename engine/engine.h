// The computer opponent's engine: chooses one move for the side to move. Free of SDL and of
// the game's globals, so that it runs on a thread of its own, in a page's worker and in the
// developers' command alike.
#pragma once

#include "rules/board.h"

// One move as a player makes it with the game's commands: the chosen square (from) and the
// cursor square (to), in the game's (column, row) numbering, each 1..8.
struct EngineMove {
    int fromColumn;
    int fromRow;
    int toColumn;
    int toRow;
};

// The levels a player can ask for: 1 the weakest to 6 the strongest.
enum { WeakestLevel = 1, StrongestLevel = 6 };

// The most moves one side can have in a position.
enum { MaxEngineMoves = 256 };

// Every move that `side` may make on `board` by the game's rules, into `moves` (room for
// MaxEngineMoves); returns how many. The order is the generator's own.
int ListEngineMoves(const Board& board, Side side, EngineMove* moves);

// Chooses the move that `side` plays on `board` at `level`; `seed` drives the random choices
// of the weaker levels, so that the same seed and position give the same move. Returns 1 with
// `*move` set, 0 when the side has no move. Reads only its arguments; the strongest level
// returns within its time budget of one second.
int ChooseEngineMove(const Board& board, Side side, int level, unsigned long seed,
                     EngineMove* move);
