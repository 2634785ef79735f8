// The computer opponent in a browser tab: the engine searches in a Web Worker of its own
// (web/engine_worker.cpp, web/computer_library.js) and the game sleeps until the worker
// answers, so that the page's main thread is free all the while: the canvas keeps its picture,
// the page answers the browser, and the keys pressed meanwhile wait in SDL's queue for White's
// turn.
#include "app/computer_player.h"

#include <emscripten.h>

#include "app/speech.h"
#include "rules/board.h"
#include "view/keyboard.h"

// The page's side: asks the worker and sleeps until it answers. 1 with `*move` set, 0 when the
// side has no move, -1 when the worker could not answer.
extern "C" int tovrik_page_think(const int* board, int size, int side, int level,
                                 unsigned long seed, EngineMove* move);

// A move found at once (the weaker levels' always) is shown this long after the thinking
// began, so that the turn can be seen.
static const double quickestAnswer = 300;

// A move of `side` when the worker cannot be had (its file did not load, its engine failed):
// one of the side's moves, by the seed, so that the game goes on. The page tells the player.
static int AnyMove(Side side, EngineMove* move) {
    EngineMove moves[MaxEngineMoves];
    const int count = ListEngineMoves(gameState.board, side, moves);
    if (count == 0) {
        return 0;
    }
    *move = moves[computerSeed % static_cast<unsigned long>(count)];
    return 1;
}

// The keys pressed meanwhile are held once the move is there, as on the desktop: each is read
// on its own in White's turn.
int ThinkComputerMove(EngineMove* move) {
    // The end of White's turn is told while the computer thinks.
    SpeakScreen();
    const double start = emscripten_get_now();
    const Side side = gameState.turn == White ? White : Black;
    int level = computerLevel;
    if (level < WeakestLevel) {
        level = WeakestLevel;
    } else if (level > StrongestLevel) {
        level = StrongestLevel;
    }
    int found = tovrik_page_think(&gameState.board[0][0], static_cast<int>(sizeof gameState.board),
                                  side, level, computerSeed, move);
    if (found < 0) {
        found = AnyMove(side, move);
    }
    const double left = quickestAnswer - (emscripten_get_now() - start);
    if (left > 0) {
        emscripten_sleep(static_cast<unsigned int>(left));
    }
    HoldKeyPresses();
    return found;
}

// The page's header switches the computer on, off or to another level while the game runs:
// the next Black turn plays at the new level. The page offers only 0 and the levels.
extern "C" EMSCRIPTEN_KEEPALIVE void tovrik_page_set_computer_level(int level) {
    if (level == 0 || (level >= WeakestLevel && level <= StrongestLevel)) {
        computerLevel = level;
    }
}
