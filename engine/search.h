// The engine's search: iterative deepening alpha-beta over the engine's positions.
#pragma once

#include "engine/position.h"

// What bounds one search; zero means no bound of that kind.
struct SearchLimits {
    int maxDepth;
    long nodeLimit;
    int milliseconds;
    // Above zero: every root move gets an exact score, and the move is drawn at random among
    // those within this many hundredths of a man of the best.
    int randomMargin;
};

struct SearchResult {
    int found; // 0 when the side to move has no move
    Move move;
    int score;
    int depth; // the deepest iteration completed
    long nodes;
    double seconds;
};

// The bounds of each level, 1..6.
SearchLimits LevelLimits(int level);

SearchResult SearchPosition(const Position& position, const SearchLimits& limits,
                            unsigned long seed);
