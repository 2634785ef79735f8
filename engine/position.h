// The engine's position on bitboards and its move generator: the game's rules for men and kings
// over the 32 dark squares, without the game's record, its drawing or its messages.
#pragma once

#include <cstdint>

#include "rules/board.h"

// The dark squares are numbered 0..31, four to a row: square (column, row) of the game is
// 4 * (row - 1) + (column - 1) / 2. A set of squares is one bit per square.
typedef std::uint32_t SquareSet;

enum { EngineSquares = 32 };

int SquareOf(int column, int row);
int ColumnOf(int square);
int RowOf(int square);

// Index 0 is White, 1 is Black, as `SideIndex` gives them.
struct Position {
    SquareSet men[2];
    SquareSet kings[2];
    int toMove; // 0 White, 1 Black
    std::uint64_t key;
};

inline int SideIndex(Side side) {
    return side == White ? 0 : 1;
}

inline SquareSet PiecesOf(const Position& position, int side) {
    return position.men[side] | position.kings[side];
}

inline SquareSet Occupied(const Position& position) {
    return PiecesOf(position, 0) | PiecesOf(position, 1);
}

// One move: the piece on `from` goes to `to` and every enemy piece on `captured` is taken.
// `crowns` is 1 when a man reaches its far row.
struct Move {
    std::uint8_t from;
    std::uint8_t to;
    std::uint8_t crowns;
    std::uint8_t isKing;
    SquareSet captured;
};

enum { MaxMoves = 256 };

void PositionFromBoard(const Board& board, Side toMove, Position* position);
void BoardFromPosition(const Position& position, Board board);

// Every move of the side to move; returns how many.
int GenerateMoves(const Position& position, Move* moves);
// Only the captures and crownings, for the quiescence search; returns how many.
int GenerateLoudMoves(const Position& position, Move* moves);
// Applies `move` and hands the turn to the other side.
void MakeMove(Position* position, const Move& move);
// Whether no square holds two pieces, the side to move is 0 or 1 and the key is the position's
// own; checked after every move in debug builds.
bool IsConsistent(const Position& position);

// How many moves `side` would have if it were to move, and into `attacked` the enemy pieces
// that those moves would take; the evaluation's quick count, without listing the moves.
int CountMoves(const Position& position, int side, SquareSet* attacked);

// The number of move sequences of `depth` turns from `position`.
std::uint64_t Perft(const Position& position, int depth);

// The hash key of a position from scratch (MakeMove keeps `key` up to date).
std::uint64_t ComputeKey(const Position& position);
