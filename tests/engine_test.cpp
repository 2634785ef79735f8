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
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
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

// Row 1 is the top of the board, so the rank digit runs against the row number: column 4, row 5
// gives 'a' + 3 and '0' + 4, "d4", and row 1 gives rank 8.
std::string SquareName(int column, int row) {
    return {static_cast<char>('a' + column - 1), static_cast<char>('0' + 9 - row)};
}

// Returns void because ASSERT_TRUE can only be used in such a function; a failed assertion leaves
// this helper but not the test that called it.
void SetPosition(const Rows& rows, Side toMove) {
    // Starting from a fresh record keeps the selection and the turn's flags of an earlier case out
    // of this one; the tests share the one global gameState.
    gameState = GameState{};
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const char* symbol = std::strchr(".wWbB", rows[row - 1][column - 1]);
            gameState.board[column][row] = symbol ? static_cast<int>(symbol - ".wWbB") : Empty;
            // The pieces stand on dark squares, so a row typed one column off is reported here
            // instead of turning up later as a puzzling move count.
            ASSERT_TRUE(gameState.board[column][row] == Empty || IsDarkSquare(column, row))
                << "a piece on the light square " << SquareName(column, row);
        }
    }
    gameState.turn = toMove;
    gameState.cursorColumn = 1;
    gameState.cursorRow = 1;
}

Side SideToMove() {
    return gameState.turn == White ? White : Black;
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
    // Stays empty as long as the two move lists agree, which is what the perft test checks at the
    // end.
    std::string firstMismatch;
};

// A move as one number, cheap to sort and compare at every position of the walk.
int MoveCode(int fromColumn, int fromRow, int toColumn, int toRow) {
    // Coordinates run from 1 to 8, so each fits one base-9 digit and different moves get different
    // numbers. For d4 b6, columns and rows 4,5 to 2,3: (4 * 9 + 5) = 41, 41 * 9 + 2 = 371, 371 * 9
    // + 3 = 3342.
    return ((fromColumn * 9 + fromRow) * 9 + toColumn) * 9 + toRow;
}

std::string CodeName(int code) {
    // Takes the four base-9 digits apart again: 3342 / 729 = 4, 3342 / 81 % 9 = 5, 3342 / 9 % 9 =
    // 2 and 3342 % 9 = 3, which reads "d4 b6".
    return SquareName(code / 729, code / 81 % 9) + " " + SquareName(code / 9 % 9, code % 9);
}

// Notes the first position where the rules' moves and the engine's list differ.
void CompareWithEngine(RulesWalk& walk, const GameState& state, Side side, int* found,
                       int foundCount) {
    EngineMove listed[MaxEngineMoves];
    const int listedCount = ListEngineMoves(state.board, side, listed);
    int engineMoves[MaxEngineMoves];
    for (int i = 0; i < listedCount; ++i) {
        const EngineMove& move = listed[i];
        engineMoves[i] = MoveCode(move.fromColumn, move.fromRow, move.toColumn, move.toRow);
    }
    // The two sides find their moves in different orders, so both lists are sorted before they are
    // compared. This reorders the caller's array in place, which RulesPerft allows because it has
    // finished with it.
    std::sort(found, found + foundCount);
    std::sort(engineMoves, engineMoves + listedCount);
    // Given both ends of both ranges, std::equal also fails on different lengths, so a missing or
    // an extra move counts as a mismatch. Once a mismatch is noted, later ones are dropped and the
    // text keeps describing a single position.
    if (std::equal(found, found + foundCount, engineMoves, engineMoves + listedCount) ||
        !walk.firstMismatch.empty()) {
        return;
    }
    char text[128];
    FormatSavedGame(state, text, sizeof text);
    walk.firstMismatch = std::string("position:\n") + text + "\nrules:";
    for (int i = 0; i < foundCount; ++i) {
        walk.firstMismatch += " [" + CodeName(found[i]) + "]";
    }
    walk.firstMismatch += "\nengine:";
    for (int i = 0; i < listedCount; ++i) {
        walk.firstMismatch += " [" + CodeName(engineMoves[i]) + "]";
    }
}

// Counts the move sequences of `depth` plies from gameState by playing each one and going down
// recursively. The depth must be at least 1, since a call with 0 would still count one ply. On
// return gameState is as it was on entry. Positions reached by the last ply are counted but their
// own moves are not listed or compared.
std::uint64_t RulesPerft(RulesWalk& walk, int depth) {
    const Side side = SideToMove();
    // Each level of the recursion holds its own copy, so a move is undone by assigning the whole
    // record back, captures, crowning and flags included.
    const GameState saved = gameState;
    int found[MaxEngineMoves];
    int foundCount = 0;
    std::uint64_t count = 0;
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
                    // An occupied square is skipped without ending the diagonal, because a piece
                    // may land beyond one that it takes. Whether the path there is allowed is left
                    // to MoveMan and MoveKing.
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
                    // After a refusal the selection and cursor are left as they are, since the
                    // next try sets all four again and the record is restored once the loops end.
                    if (!gameState.movedThisTurn) {
                        continue;
                    }
                    // The bound protects the array alone; a move beyond it would still be played
                    // and counted below.
                    if (foundCount < MaxEngineMoves) {
                        found[foundCount++] = MoveCode(column, row, toColumn, toRow);
                    }
                    if (depth > 1) {
                        // The rules' move functions are called here without the turn controller,
                        // so the walk hands over the turn itself.
                        gameState.turn = side == White ? Black : White;
                        // Without this the reply's first refused try would still see the flag of
                        // the move before it and be counted as a move.
                        gameState.movedThisTurn = 0;
                        count += RulesPerft(walk, depth - 1);
                    } else {
                        count += 1;
                    }
                    gameState = saved;
                }
            }
        }
    }
    // Needed when the last try was refused, because the restore inside the loop runs after
    // accepted moves only.
    gameState = saved;
    // Runs after the replies have been walked, so the mismatch noted first comes from the deepest
    // differing position on the first line that reaches one.
    CompareWithEngine(walk, saved, side, found, foundCount);
    return count;
}

// Standard output is set aside while the rules print their capture lines.
struct QuietStandardOutput {
    int kept;
    QuietStandardOutput() {
        // Text already buffered belongs to the real output and has to leave before descriptor 1 is
        // pointed elsewhere.
        std::fflush(stdout);
        // The duplicate keeps the real output open while descriptor 1 leads to /dev/null; the
        // destructor copies it back and closes it.
        kept = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStandardOutput() {
        // Empties the buffer while descriptor 1 still leads to /dev/null; otherwise the capture
        // lines held in it would appear on the real output after the switch back.
        std::fflush(stdout);
        dup2(kept, 1);
        close(kept);
    }
};

struct PerftCase {
    const char* name;
    Rows rows;
    Side toMove;
    // Plies to walk, at least 1 for RulesPerft.
    int depth;
};

// clang-format off
const PerftCase perftCases[] = {
    {"start", {".w.w.w.w", "w.w.w.w.", ".w.w.w.w", "........",
               "........", "b.b.b.b.", ".b.b.b.b", "b.b.b.b."}, White, 7},
    // Kings on the long diagonal with men to take, singly and side by side, and paths that
    // an own piece closes.
    {"kings, White to move", {".......W", "w.......", ".....b..", "........",
                              "...b....", "..w.....", ".b......", "B......."}, White, 7},
    {"kings, Black to move", {".......W", "......b.", ".b...w..", "........",
                              "...b....", "..w.....", ".b......", "B.w....."}, Black, 7},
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
            // The inner block ends the silence before the checks below, as GoogleTest prints its
            // failures to standard output.
            QuietStandardOutput quiet;
            rules = RulesPerft(walk, test.depth);
        }
        // Checked before the totals because it names the position and both move lists, while two
        // differing totals say nothing about where they part.
        EXPECT_EQ(walk.firstMismatch, "");
        EXPECT_EQ(Perft(position, test.depth), rules);
        // Two walks that both found nothing would agree as well, so a count of zero is ruled out.
        EXPECT_GT(rules, 0u);
    }
}

// The evaluation's quick count of a side's moves and of the pieces they take must agree with
// the generator, along random games from the perft positions, for both sides.
TEST(EnginePerft, QuickCountAgreesWithTheGenerator) {
    // The fixed seed makes the games the same on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const PerftCase& test : perftCases) {
        for (int game = 0; game < 100; ++game) {
            SetPosition(test.rows, test.toMove);
            Position position;
            PositionFromBoard(gameState.board, test.toMove, &position);
            for (int ply = 0; ply < 80; ++ply) {
                for (int side = 0; side < 2; ++side) {
                    Position asked = position;
                    // GenerateMoves takes the side from the position and CountMoves takes it as an
                    // argument, so the generator is asked through a copy. The game's own position
                    // keeps its side to move.
                    asked.toMove = side;
                    Move moves[MaxMoves];
                    const int count = GenerateMoves(asked, moves);
                    SquareSet taken = 0;
                    for (int i = 0; i < count; ++i) {
                        // The union holds a piece once even if several moves can take it, and
                        // `counted` is compared with that set, not with a sum over the moves.
                        taken |= moves[i].captured;
                    }
                    SquareSet counted = 0;
                    ASSERT_EQ(CountMoves(position, side, &counted), count);
                    ASSERT_EQ(counted, taken);
                }
                Move moves[MaxMoves];
                const int count = GenerateMoves(position, moves);
                // A side without moves ends the game here, which also keeps the remainder below
                // from dividing by zero.
                if (count == 0) {
                    break;
                }
                MakeMove(&position, moves[random() % count]);
                ASSERT_TRUE(IsConsistent(position));
            }
        }
    }
}

// ---- What the computer must do ----
//
// Each chosen move is played through the game's own rules, and the board afterwards is judged.

// The enemy pieces that the side to move could take at once, by the engine's generator (which
// the perft test holds to the rules).
int PiecesLeftToBeTaken(const GameState& state, Side toMove) {
    Position position;
    PositionFromBoard(state.board, toMove, &position);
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
            // The comparison adds 1 for a match and 0 otherwise; the board is indexed from 1 to 8,
            // column first.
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
    // The answer is read from this flag, so it must not hold a value from an earlier move.
    gameState.movedThisTurn = 0;
    // The turn controller offers the rules empty target squares, so an occupied one has to be
    // refused here, before they are called.
    if (gameState.board[move.toColumn][move.toRow] != Empty) {
        return false;
    }
    QuietStandardOutput quiet;
    if (gameState.board[move.fromColumn][move.fromRow] == ManOf(side)) {
        MoveMan(side);
    } else if (gameState.board[move.fromColumn][move.fromRow] == KingOf(side)) {
        // If the from square holds neither a man nor a king of the side to move, no rule function
        // runs, the flag stays 0 and the move counts as refused.
        MoveKing(side);
    }
    return gameState.movedThisTurn == 1;
}

// Selects the check in CheckTask; a new value needs its own case there, because the switch has no
// default and would pass it unchecked.
enum Task { TakeFreePiece, SaveThreatenedPiece, KingDoubleCapture, Crown };

// The order of the table below matters to other tests: the thread test uses entry 3 and the
// command test entry 0.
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
    // Men and kings are counted together, so the fall in the enemy's total is the number of pieces
    // that the move took.
    const int taken = CountSide(before, enemy) - CountSide(gameState, enemy);
    switch (test.task) {
    case TakeFreePiece:
        EXPECT_EQ(taken, 1);
        EXPECT_EQ(PiecesLeftToBeTaken(gameState, enemy), 0) << "the taking piece is lost in turn";
        break;
    case SaveThreatenedPiece:
        // Tests the position itself: without a threat at the start, the next check could pass for
        // a move that saved nothing.
        EXPECT_GT(PiecesLeftToBeTaken(before, enemy), 0) << "nothing was threatened";
        EXPECT_EQ(PiecesLeftToBeTaken(gameState, enemy), 0);
        EXPECT_EQ(CountSide(gameState, side), CountSide(before, side));
        break;
    case KingDoubleCapture:
        EXPECT_EQ(taken, 2);
        break;
    case Crown:
        // One king more than before, so a king that already stood on the board can't pass for the
        // crowning.
        EXPECT_EQ(CountPieces(gameState, KingOf(side)), CountPieces(before, KingOf(side)) + 1);
        break;
    }
}

TEST(EnginePositions, DoesWhatThePositionAsks) {
    for (const PositionCase& test : positionCases) {
        // Levels 1 and 2 are left out, as their choice varies with the seed.
        for (int level = 3; level <= 5; ++level) {
            SCOPED_TRACE(std::string(test.name) + " at level " + std::to_string(level));
            SetPosition(test.rows, test.toMove);
            // Copied before the move is played, since PlayThroughRules changes gameState itself.
            const GameState before = gameState;
            EngineMove move{};
            ASSERT_EQ(ChooseEngineMove(gameState.board, test.toMove, level, 1, &move), 1);
            SCOPED_TRACE("chose " + MoveName(move));
            // Stops the test on a refused move, because CheckTask would otherwise judge a board on
            // which nothing was played.
            ASSERT_TRUE(PlayThroughRules(move));
            CheckTask(test, before);
        }
    }
}

// ---- The levels ----

const Rows startRows = {".w.w.w.w", "w.w.w.w.", ".w.w.w.w", "........",
                        "........", "b.b.b.b.", ".b.b.b.b", "b.b.b.b."};

// Asks twice with each of 20 seeds: the two answers must agree, and the 20 seeds together must
// give at least two different moves.
TEST(EngineLevels, WeakestLevelsRepeatTheirChoiceForASeedAndVaryWithIt) {
    SetPosition(startRows, White);
    for (int level = 1; level <= 2; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::vector<std::string> chosen;
        for (unsigned long seed = 0; seed < 20; ++seed) {
            EngineMove first{}, again{};
            ASSERT_EQ(ChooseEngineMove(gameState.board, White, level, seed, &first), 1);
            ASSERT_EQ(ChooseEngineMove(gameState.board, White, level, seed, &again), 1);
            EXPECT_EQ(MoveName(first), MoveName(again));
            chosen.push_back(MoveName(first));
        }
        // std::unique removes neighbouring duplicates only, so equal names must first stand side
        // by side. Choices x, y, x become x, x, y and leave 2 distinct names.
        std::sort(chosen.begin(), chosen.end());
        EXPECT_GT(std::unique(chosen.begin(), chosen.end()) - chosen.begin(), 1);
    }
}

TEST(EngineLevels, StrongestLevelAnswersWithinItsSecond) {
    SetPosition(startRows, Black);
    // Moves White's man from b6 to c5 by hand, so Black answers a first move instead of facing the
    // untouched start position.
    gameState.board[2][3] = Empty;
    gameState.board[3][4] = WhiteMan;
    // The steady clock can't be set back or forward during the search, so the difference is real
    // elapsed time.
    const auto start = std::chrono::steady_clock::now();
    EngineMove move{};
    ASSERT_EQ(ChooseEngineMove(gameState.board, Black, StrongestLevel, 1, &move), 1);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_TRUE(PlayThroughRules(move)) << MoveName(move);
}

TEST(EngineLevels, SideWithoutMovesGetsNone) {
    // Black's only man stands on its far row, which a loaded game allows, and has no square
    // ahead of it.
    const Rows blocked = {".b......", "........", "........", "........",
                          "........", "........", "........", "w......."};
    SetPosition(blocked, Black);
    EngineMove moves[MaxEngineMoves];
    EXPECT_EQ(ListEngineMoves(gameState.board, Black, moves), 0);
    EngineMove move{};
    // Each level has to report the lack of a move by returning 0, whether or not it picks by the
    // seed.
    for (int level = WeakestLevel; level <= StrongestLevel; ++level) {
        EXPECT_EQ(ChooseEngineMove(gameState.board, Black, level, 1, &move), 0);
    }
}

// Searches on two threads at once choose as they do one after the other: nothing of one
// search is shared with another.
TEST(EngineLevels, SearchesOnTwoThreadsDoNotMeet) {
    SetPosition(startRows, White);
    Board first;
    // A Board is an array and can't be assigned, and the next SetPosition overwrites gameState, so
    // the bytes are copied out first.
    std::memcpy(first, gameState.board, sizeof first);
    SetPosition(positionCases[3].rows, Black);
    Board second;
    std::memcpy(second, gameState.board, sizeof second);
    EngineMove alone[2], together[2];
    // The answers of the two searches run in turn are the standard for the pair run together, with
    // the same boards, level and seed.
    ChooseEngineMove(first, White, 5, 1, &alone[0]);
    ChooseEngineMove(second, Black, 5, 1, &alone[1]);
    // The lambda refers to local variables, which is sound because the thread is joined before
    // they go away. Each thread writes its own element of `together`, and neither is read before
    // the join.
    std::thread other([&] { ChooseEngineMove(first, White, 5, 1, &together[0]); });
    ChooseEngineMove(second, Black, 5, 1, &together[1]);
    other.join();
    EXPECT_EQ(MoveName(together[0]), MoveName(alone[0]));
    EXPECT_EQ(MoveName(together[1]), MoveName(alone[1]));
}

// ---- The command ----

struct CommandResult {
    int status;
    std::string output;
    std::string errors;
};

// A file that can't be opened reads as empty text, the same as an empty file.
std::string ReadWhole(const std::string& path) {
    std::string text;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t length;
        while ((length = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, length);
        }
        std::fclose(file);
    }
    return text;
}

std::string LastLine(const std::string& text) {
    // Line ends at the close of the text are passed over first, so "a\nbc\n" gives "bc" and not an
    // empty line; text made up of line ends alone gives "".
    const size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return "";
    }
    const size_t start = text.rfind('\n', end);
    // For "a\nbc\n", end is 3 and start is 1, so 2 characters are taken from position 2. Without
    // an earlier line end, start is npos and end - npos wraps around to end + 1, the whole line.
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// Gives each test a scratch directory of its own for saved games and for the command's error text.
// SetUp makes it before the helpers write into it, and TearDown removes it with its contents.
class EngineCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to be a writable array, as mkdtemp puts the chosen name in place of the X's.
        char pattern[] = "/tmp/tovrik-engine-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override {
        // With an error code to fill, remove_all reports a failed clean-up there instead of
        // throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
    std::string SaveFile(const char* name, const std::string& text) {
        const std::string path = directory + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            // ADD_FAILURE lets the function go on and return its path; the ASSERT macros can't be
            // used in a function that returns a value.
            ADD_FAILURE() << "couldn't write " << path;
        }
        if (file) {
            std::fclose(file);
        }
        return path;
    }
    // Replaces the global gameState on the way, so a test can't count on a position that it set up
    // earlier.
    std::string SavePosition(const char* name, const Rows& rows, Side toMove) {
        SetPosition(rows, toMove);
        char text[128];
        const int length = FormatSavedGame(gameState, text, sizeof text);
        return SaveFile(name, std::string(text, length));
    }
    CommandResult Run(const std::string& arguments) {
        const std::string errors = directory + "/errors";
        // The shell splits the line into words, so arguments hold several separated by spaces. The
        // space before "2>" matters: without it "perft 3" would end in "32>", which redirects
        // another descriptor and loses the depth.
        const std::string command = std::string(TOVRIK_EMULATOR) + " " TOVRIK_ENGINE_BINARY " " +
                                    arguments + " 2>" + errors;
        CommandResult result{};
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "couldn't start " << command;
            result.status = -1;
            return result;
        }
        char buffer[4096];
        size_t length;
        // Reads to the end of the output before pclose, so the command can't be stuck on a full
        // pipe or lose its reader halfway.
        while ((length = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            result.output.append(buffer, length);
        }
        const int status = pclose(pipe);
        // pclose returns a wait status, not the exit code. A command ended by a signal becomes -1,
        // which matches neither the 0 nor the 1 that the tests expect.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Read after pclose has waited for the command, when its error text is complete. The shell
        // empties the file at each run, so nothing is left from the run before.
        result.errors = ReadWhole(errors);
        return result;
    }
    std::string directory;
};

TEST_F(EngineCommand, PrintsPerftMoveAndMatch) {
    // From this position perft 2 is 9, as taking is not compulsory: d4 b6 takes the man and leaves
    // White 1 reply, d4 e5 leaves 3, f2 e3 leaves 2 and f2 g3 leaves 3.
    const std::string free = SavePosition("free.sav", positionCases[0].rows, Black);
    const std::string blocked = SavePosition("blocked.sav",
                                             {".b......", "........", "........", "........",
                                              "........", "........", "........", "w......."},
                                             Black);
    // clang-format off
    const std::tuple<std::string, std::string> cases[] = {
        {"perft 3", "379"},
        {"perft 0", "1"},
        {"perft 2 " + free, "9"},
        {"move 4 " + free, "d4 b6"},
        {"move 6 " + blocked, "no move"},
    };
    // clang-format on
    for (const auto& [arguments, last] : cases) {
        SCOPED_TRACE(arguments);
        const CommandResult result = Run(arguments);
        EXPECT_EQ(result.status, 0) << result.errors;
        EXPECT_EQ(LastLine(result.output), last);
    }
    // A match reports each game and sums them up with an error bar.
    const CommandResult match = Run("match 3 random 2 20");
    EXPECT_EQ(match.status, 0) << match.errors;
    EXPECT_NE(match.output.find("game 1: level 3 White: "), std::string::npos);
    EXPECT_NE(match.output.find("game 2: level 3 Black: "), std::string::npos);
    // Starting at -1 keeps a line that didn't parse from passing the sum below: -1 three times
    // gives -3, not 2.
    int won = -1, drawn = -1, lost = -1;
    double score = -1, bar = -1;
    EXPECT_EQ(std::sscanf(LastLine(match.output).c_str(),
                          "level 3 against level 0: +%d =%d -%d, score %lf%% +- %lf%% (95%%)", &won,
                          &drawn, &lost, &score, &bar),
              5)
        << LastLine(match.output);
    EXPECT_EQ(won + drawn + lost, 2);
    // The score is a percentage of 2 games, so a win is worth 50 and a draw 25: one win and one
    // draw give 75.
    EXPECT_DOUBLE_EQ(score, (won + 0.5 * drawn) * 50);
}

// A refusal means exit status 1, exactly one message on standard error and nothing on standard
// output, so a script can't mistake it for a result.
TEST_F(EngineCommand, RefusesWhatItCannotUse) {
    const std::string damaged = SaveFile("damaged.sav", "not a saved game");
    const std::string tooLong = SaveFile("long.sav", std::string(200, '0'));
    // clang-format off
    const std::tuple<std::string, std::string> cases[] = {
        {"perft 2 " + damaged, "tovrik-engine: " + damaged + ": The saved game is damaged!"},
        {"move 3 " + tooLong, "tovrik-engine: " + tooLong + ": The saved game is damaged!"},
        {"move 3 " + directory + "/missing.sav",
         "tovrik-engine: " + directory + "/missing.sav: No saved game!"},
        {"move 7", "tovrik-engine: move needs a LEVEL of 1 to 6 and at most one FILE"},
        {"perft x", "tovrik-engine: perft needs a DEPTH of 0 to 30 and at most one FILE"},
        {"match 3 7 2",
         "tovrik-engine: match needs two LEVELs (0 or random, 1 to 6), a number of GAMES and "
         "optionally the TURNS before the material decides"},
    };
    // clang-format on
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        const CommandResult result = Run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.errors, message + "\n");
        EXPECT_EQ(result.output, "");
    }
    const CommandResult unknown = Run("play");
    EXPECT_EQ(unknown.status, 1);
    // Searching backwards from position 0 can match at the very start only, so this asks whether
    // the text begins with the usage line and leaves the rest of it open.
    EXPECT_EQ(unknown.errors.rfind("usage: tovrik-engine perft DEPTH [FILE]\n", 0), 0u);
}

} // namespace
