// The computer opponent's engine: its moves are the rules' moves (perft against the game's own
// MoveMan and MoveKing), what it must do in small positions, its levels' bounds, and the
// tovrik-engine command's outputs and refusals.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/position.h"
#include "engine/search.h"
#include "rules/board.h"
#include "rules/moves.h"
#include "savegame/saved_game.h"

namespace {

// A position as eight rows from the top (row 1), columns left to right: '.' empty, 'w' White
// man, 'W' White king, 'b' Black man, 'B' Black king.
using Rows = std::array<const char*, 8>;

void SetPosition(const Rows& rows, Side toMove) {
    gameState = GameState{};
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const char* symbol = std::strchr(".wWbB", rows[row - 1][column - 1]);
            gameState.board[column][row] = symbol ? static_cast<int>(symbol - ".wWbB") : Empty;
        }
    }
    gameState.turn = toMove;
    gameState.cursorColumn = 1;
    gameState.cursorRow = 1;
}

Side SideToMove() {
    return gameState.turn == White ? White : Black;
}

std::string SquareName(int column, int row) {
    return {static_cast<char>('a' + column - 1), static_cast<char>('0' + 9 - row)};
}

std::string MoveName(const EngineMove& move) {
    return SquareName(move.fromColumn, move.fromRow) + " " + SquareName(move.toColumn, move.toRow);
}

// ---- Perft through the game's own rules ----
//
// Every own piece tries every square of its four diagonals that the turn controller would let
// it try (an empty one), through MoveMan or MoveKing on the game record; a try that sets
// movedThisTurn is a move. The record is restored after each move. At every position the
// moves found must be exactly those that the engine lists.

struct RulesWalk {
    std::string firstMismatch;
};

std::vector<int> RuleMovesHere(RulesWalk& walk, int depth, std::uint64_t* count);

// A move as one number, cheap to sort and compare at every position of the walk.
int MoveCode(int fromColumn, int fromRow, int toColumn, int toRow) {
    return ((fromColumn * 9 + fromRow) * 9 + toColumn) * 9 + toRow;
}

std::string CodeName(int code) {
    return SquareName(code / 729, code / 81 % 9) + " " + SquareName(code / 9 % 9, code % 9);
}

std::uint64_t RulesPerft(RulesWalk& walk, int depth) {
    std::uint64_t count = 0;
    RuleMovesHere(walk, depth, &count);
    return count;
}

std::vector<int> RuleMovesHere(RulesWalk& walk, int depth, std::uint64_t* count) {
    const Side side = SideToMove();
    const GameState saved = gameState;
    std::vector<int> found;
    static const int steps[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (int column = 1; column <= 8; ++column) {
        for (int row = 1; row <= 8; ++row) {
            const int piece = saved.board[column][row];
            if (!IsOwnPiece(side, piece)) {
                continue;
            }
            for (const auto& step : steps) {
                for (int k = 1; IsOnBoard(column + k * step[0], row + k * step[1]); ++k) {
                    const int toColumn = column + k * step[0];
                    const int toRow = row + k * step[1];
                    if (saved.board[toColumn][toRow] != Empty) {
                        continue;
                    }
                    gameState.selectedColumn = column;
                    gameState.selectedRow = row;
                    gameState.cursorColumn = toColumn;
                    gameState.cursorRow = toRow;
                    if (piece == ManOf(side)) {
                        MoveMan(side);
                    } else {
                        MoveKing(side);
                    }
                    if (!gameState.movedThisTurn) {
                        continue;
                    }
                    found.push_back(MoveCode(column, row, toColumn, toRow));
                    if (depth > 1) {
                        gameState.turn = side == White ? Black : White;
                        gameState.movedThisTurn = 0;
                        *count += RulesPerft(walk, depth - 1);
                    } else {
                        *count += 1;
                    }
                    gameState = saved;
                }
            }
        }
    }
    gameState = saved;
    EngineMove listed[MaxEngineMoves];
    const int listedCount = ListEngineMoves(saved.board, side, listed);
    std::vector<int> engineMoves;
    for (int i = 0; i < listedCount; ++i) {
        const EngineMove& move = listed[i];
        engineMoves.push_back(MoveCode(move.fromColumn, move.fromRow, move.toColumn, move.toRow));
    }
    std::sort(found.begin(), found.end());
    std::sort(engineMoves.begin(), engineMoves.end());
    if (found != engineMoves && walk.firstMismatch.empty()) {
        char text[128];
        FormatSavedGame(saved, text, sizeof text);
        walk.firstMismatch = std::string("position:\n") + text + "\nrules:";
        for (int move : found) {
            walk.firstMismatch += " [" + CodeName(move) + "]";
        }
        walk.firstMismatch += "\nengine:";
        for (int move : engineMoves) {
            walk.firstMismatch += " [" + CodeName(move) + "]";
        }
    }
    return found;
}

// Standard output is set aside while the rules print their capture lines.
struct QuietStandardOutput {
    int kept;
    QuietStandardOutput() {
        std::fflush(stdout);
        kept = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStandardOutput() {
        std::fflush(stdout);
        dup2(kept, 1);
        close(kept);
    }
};

struct PerftCase {
    const char* name;
    Rows rows;
    Side toMove;
    int depth;
};

// clang-format off
const PerftCase perftCases[] = {
    {"start", {".w.w.w.w", "w.w.w.w.", ".w.w.w.w", "........",
               "........", "b.b.b.b.", ".b.b.b.b", "b.b.b.b."}, White, 7},
    // Kings on the long diagonal with men to take, singly and side by side.
    {"kings on the long diagonal", {".......W", "w.w.....", ".....b..", "........",
                                    "...b....", "........", ".w...b..", "B......."}, White, 7},
};
// clang-format on

TEST(EnginePerft, CountsTheSameMovesAsTheRules) {
    for (const PerftCase& test : perftCases) {
        SCOPED_TRACE(test.name);
        SetPosition(test.rows, test.toMove);
        Position position;
        PositionFromBoard(gameState.board, test.toMove, &position);
        RulesWalk walk;
        std::uint64_t rules = 0;
        {
            QuietStandardOutput quiet;
            rules = RulesPerft(walk, test.depth);
        }
        EXPECT_EQ(walk.firstMismatch, "");
        EXPECT_EQ(Perft(position, test.depth), rules);
        EXPECT_GT(rules, 0u);
    }
}

// ---- What the computer must do ----
//
// Each chosen move is played through the game's own rules, and the board afterwards is judged.

// The enemy pieces that the side to move could take at once, by the engine's generator (which
// the perft test holds to the rules).
int PiecesLeftToBeTaken(Side toMove) {
    Position position;
    PositionFromBoard(gameState.board, toMove, &position);
    Move moves[MaxMoves];
    const int count = GenerateLoudMoves(position, moves);
    SquareSet taken = 0;
    for (int i = 0; i < count; ++i) {
        taken |= moves[i].captured;
    }
    return __builtin_popcount(taken);
}

int CountPieces(const GameState& state, int code) {
    int count = 0;
    for (int column = 1; column <= 8; ++column) {
        for (int row = 1; row <= 8; ++row) {
            count += state.board[column][row] == code;
        }
    }
    return count;
}

int CountSide(const GameState& state, Side side) {
    return CountPieces(state, ManOf(side)) + CountPieces(state, KingOf(side));
}

// Plays `move` with MoveMan or MoveKing as the turn controller would; false if they refuse it.
bool PlayThroughRules(const EngineMove& move) {
    const Side side = SideToMove();
    gameState.selectedColumn = move.fromColumn;
    gameState.selectedRow = move.fromRow;
    gameState.cursorColumn = move.toColumn;
    gameState.cursorRow = move.toRow;
    gameState.movedThisTurn = 0;
    if (gameState.board[move.toColumn][move.toRow] != Empty) {
        return false;
    }
    QuietStandardOutput quiet;
    if (gameState.board[move.fromColumn][move.fromRow] == ManOf(side)) {
        MoveMan(side);
    } else if (gameState.board[move.fromColumn][move.fromRow] == KingOf(side)) {
        MoveKing(side);
    }
    return gameState.movedThisTurn == 1;
}

enum Task { TakeFreePiece, SaveThreatenedPiece, KingDoubleCapture, Crown };

struct PositionCase {
    const char* name;
    Rows rows;
    Side toMove;
    Task task;
};

// clang-format off
const PositionCase positionCases[] = {
    {"Black takes a free man", {".......w", "........", "........", "..w.....",
                                "...b....", "........", ".....b..", "........"}, Black, TakeFreePiece},
    {"White takes a free man", {"........", "........", "........", "....w...",
                                ".....b..", "........", ".b......", "........"}, White, TakeFreePiece},
    {"Black saves its man", {".......w", "........", ".w......", "..w.....",
                             "...b....", "........", ".....b..", "........"}, Black, SaveThreatenedPiece},
    {"Black king takes two", {"........", "........", ".......w", "....w...",
                              "........", "..w.....", ".......b", "B......."}, Black, KingDoubleCapture},
    {"Black crowns", {"........", "..b.....", "........", "........",
                      "........", "......w.", ".b......", "........"}, Black, Crown},
};
// clang-format on

void CheckTask(const PositionCase& test, const GameState& before) {
    const Side side = test.toMove;
    const Side enemy = side == White ? Black : White;
    const int taken = CountSide(before, enemy) - CountSide(gameState, enemy);
    switch (test.task) {
    case TakeFreePiece:
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(PiecesLeftToBeTaken(enemy), 0) << "the taking piece is lost in turn";
        break;
    case SaveThreatenedPiece:
        EXPECT_EQ(PiecesLeftToBeTaken(enemy), 0);
        EXPECT_GT(
            [&] {
                const GameState after = gameState;
                gameState = before;
                const int threatened = PiecesLeftToBeTaken(enemy);
                gameState = after;
                return threatened;
            }(),
            0)
            << "nothing was threatened";
        EXPECT_EQ(CountSide(gameState, side), CountSide(before, side));
        break;
    case KingDoubleCapture:
        EXPECT_EQ(taken, 2);
        break;
    case Crown:
        EXPECT_EQ(CountPieces(gameState, KingOf(side)), CountPieces(before, KingOf(side)) + 1);
        break;
    }
}

TEST(EnginePositions, DoesWhatThePositionAsks) {
    for (const PositionCase& test : positionCases) {
        for (int level = 3; level <= 5; ++level) {
            SCOPED_TRACE(std::string(test.name) + " at level " + std::to_string(level));
            SetPosition(test.rows, test.toMove);
            const GameState before = gameState;
            EngineMove move{};
            ASSERT_EQ(ChooseEngineMove(gameState.board, test.toMove, level, 1, &move), 1);
            SCOPED_TRACE("chose " + MoveName(move));
            ASSERT_TRUE(PlayThroughRules(move));
            CheckTask(test, before);
        }
    }
}

} // namespace
