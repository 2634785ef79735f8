// The computer opponent's engine in the page's Web Worker: the worker's module holds the engine
// alone, and the page asks it for a move (web/engine_worker_pre.js speaks with the page).
//
// The page puts the position into `question` and reads the move from `answer`: both live in
// the worker's memory, so that a question is two copies of a few hundred bytes and one call.
#include <emscripten.h>

#include "engine/engine.h"
#include "engine/search.h"

static Board question;
static EngineMove answer;
// What the last measure of speed found: the seconds that its search took.
static double speedSeconds;

extern "C" {

// Where the page puts the board, in the game's own layout ([column][row], 9 by 9 integers).
EMSCRIPTEN_KEEPALIVE int* tovrik_engine_board() {
    return &question[0][0];
}

// The size of that board in bytes: the page checks that its board is the same.
EMSCRIPTEN_KEEPALIVE int tovrik_engine_board_size() {
    return static_cast<int>(sizeof question);
}

// Where the chosen move is: from column, from row, to column, to row.
EMSCRIPTEN_KEEPALIVE int* tovrik_engine_move() {
    return &answer.fromColumn;
}

// Chooses the move of `side` on the board put into place; 1 with the move set, 0 when the side
// has no move.
EMSCRIPTEN_KEEPALIVE int tovrik_engine_choose(int side, int level, unsigned int seed) {
    return ChooseEngineMove(question, side == White ? White : Black, level, seed, &answer);
}

// The search speed in the page, for people who work on the engine: the strongest level's
// search of `side`'s move on the board put into place. Returns the nodes searched; the
// seconds that took are tovrik_engine_speed_seconds().
EMSCRIPTEN_KEEPALIVE double tovrik_engine_speed(int side) {
    Position position;
    PositionFromBoard(question, side == White ? White : Black, &position);
    const SearchResult result = SearchPosition(position, LevelLimits(StrongestLevel), 0);
    speedSeconds = result.seconds;
    return static_cast<double>(result.nodes);
}

EMSCRIPTEN_KEEPALIVE double tovrik_engine_speed_seconds() {
    return speedSeconds;
}
}
