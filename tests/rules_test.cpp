// The rules played through the turn controller with recording stand-ins for the view, the
// keyboard and the menu: board, record fields, status texts, redrawn squares, capture lines.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/computer_player.h"
#include "app/settings.h"
#include "rules/board.h"
#include "rules/moves.h"
#include "rules/turn_controller.h"
#include "savegame/saved_game.h"
#include "tests/fakes/recording_view.h"
#include "tests/support/saved_game_directory.h"

namespace {

// A position as eight rows from the top, columns left to right: '.' empty, 'w' White man,
// 'W' White king, 'b' Black man, 'B' Black king.
using Rows = std::array<const char*, 8>;

// A bare position for tests that look at the cursor or the hand-over of the turn and need no
// piece. SetPosition still gives both sides a counter of 8 with it.
const Rows emptyBoard = {"........", "........", "........", "........",
                         "........", "........", "........", "........"};

// Turns one letter of a Rows picture into a board code. Whatever is not one of the four piece
// letters becomes Empty, so a mistyped letter in a test position gives an empty square and no
// error.
int CodeOf(char symbol) {
    switch (symbol) {
    case 'w':
        return WhiteMan;
    case 'W':
        return WhiteKing;
    case 'b':
        return BlackMan;
    case 'B':
        return BlackKing;
    default:
        return Empty;
    }
}

// The reverse of CodeOf: the code itself is the index into the string, so this depends on the
// numeric order of the codes, Empty 0, then White man, White king, Black man, Black king. Code 3,
// for example, gives 'b'. Reordering the codes means reordering this string, and a code above 4
// has no symbol here.
char SymbolOf(int code) {
    return ".wWbB"[code];
}

// Puts a drawn position into the global game record and resets the rest of it. Since that wipes
// the turn, the cursor and the chosen square, a test has to call this first and set those fields
// afterwards.
void SetPosition(const Rows& rows) {
    // Starting from a fresh record keeps the chosen square, the turn flags and the last move of
    // one table row from leaking into the next. CheckMove builds on this when it expects a last
    // move of 0,0 after a refusal.
    gameState = GameState{};
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            // The board is indexed column first and from 1, the picture row first and from 0. The
            // 'w' in rows[2][3] therefore lands on board[4][3], the square that the tests write as
            // (4, 3).
            gameState.board[column][row] = CodeOf(rows[row - 1][column - 1]);
        }
    }
    gameState.turn = White;
    gameState.cursorColumn = 1;
    gameState.cursorRow = 1;
    // The counters are set to 8 whatever the picture holds; they are not counted from it. A test
    // with a single enemy piece therefore expects 7 after taking it, not 0.
    gameState.whitePieceCount = 8;
    gameState.blackPieceCount = 8;
}

// Reads the board back in the form of a Rows picture, so that a failed comparison prints two
// readable boards. Row 0 and column 0 are left out; ClearBoardLeavesRowAndColumnZeroAlone looks at
// those directly.
std::vector<std::string> CurrentRows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= 8; ++row) {
        std::string line;
        for (int column = 1; column <= 8; ++column) {
            line += SymbolOf(gameState.board[column][row]);
        }
        rows.push_back(line);
    }
    return rows;
}

// Copies the row pointers into strings, so that comparing two positions compares their text.
// Comparing the arrays directly would compare the addresses of the literals.
std::vector<std::string> AsRows(const Rows& rows) {
    return {rows.begin(), rows.end()};
}

// Runs one turn step per queued command for `side`, capturing standard output.
std::string Play(Side side, const std::string& commands) {
    for (char command : commands) {
        pendingCommands.push_back(command);
    }
    testing::internal::CaptureStdout();
    // One step per command: a step that reads no command leaves one in the queue, which the
    // fixture's TearDown reports. The tests lean on the cursor, the chosen square and the flags
    // carrying over from one step to the next, as in "cd", which chooses a piece and then moves
    // off it.
    for (size_t i = 0; i < commands.size(); ++i) {
        HumanTurnStep(side);
    }
    return testing::internal::GetCapturedStdout();
}

// Fixture for the tests that run on the global game record. The record, the settings and the
// recordings are shared by the whole program, so they are set again before each test; a test that
// loops over a table has to reset between its rows itself.
class RulesTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetRecording();
        // Two-player mode is the starting point, so White's end of turn answers "Player 2..."
        // unless a test or a derived fixture changes the mode.
        settings = Settings{MultiPlayer, 0, 1};
        gameState = GameState{};
    }
    // A command still queued here means that a step returned without reading the keyboard, or that
    // fewer steps ran than the test meant to play.
    void TearDown() override { EXPECT_TRUE(pendingCommands.empty()); }
};

// ---- Board and game record ----------------------------------------------------------------

TEST_F(RulesTest, NewGameSetsUpTheStartingPosition) {
    // Runs on the fresh record from SetUp, so the men, the turn, the cursor at (1, 1) and the two
    // counters checked below have to come from NewGame itself.
    NewGame();
    EXPECT_EQ(CurrentRows(), AsRows({".w.w.w.w", "w.w.w.w.", ".w.w.w.w", "........", "........",
                                     "b.b.b.b.", ".b.b.b.b", "b.b.b.b."}));
    EXPECT_EQ(gameState.turn, 1);
    EXPECT_EQ(gameState.cursorColumn, 1);
    EXPECT_EQ(gameState.cursorRow, 1);
    EXPECT_EQ(gameState.whitePieceCount, 8);
    EXPECT_EQ(gameState.blackPieceCount, 8);
    EXPECT_TRUE(IsSanePosition(gameState));
}

// Fills the record as if a game stood in the middle of a turn. NewGame has to clear movedThisTurn,
// or the first move of the new game would be refused as a second one; the other marks of the old
// game stay as they were.
TEST_F(RulesTest, NewGameKeepsTheChosenSquareCaptureFlagAndLastMove) {
    gameState.selectedColumn = 4;
    gameState.selectedRow = 5;
    gameState.movedThisTurn = 1;
    gameState.capturedThisTurn = 1;
    gameState.lastMovedColumn = 4;
    gameState.lastMovedRow = 5;
    gameState.board[0][0] = Empty;
    NewGame();
    EXPECT_EQ(gameState.movedThisTurn, 0);
    EXPECT_EQ(gameState.selectedColumn, 4);
    EXPECT_EQ(gameState.selectedRow, 5);
    EXPECT_EQ(gameState.capturedThisTurn, 1);
    EXPECT_EQ(gameState.lastMovedColumn, 4);
    EXPECT_EQ(gameState.lastMovedRow, 5);
    EXPECT_EQ(gameState.board[0][0], Empty);
}

// Squares are numbered from 1 to 8, so index 0 in either direction lies outside the playing area
// and a fill must not spill into it.
TEST_F(RulesTest, ClearBoardLeavesRowAndColumnZeroAlone) {
    // The fill is a king, not Empty, because row and column 0 are already Empty after SetUp:
    // filling with Empty would hide a write that went too far.
    ClearBoard(WhiteKing);
    for (int i = 0; i <= 8; ++i) {
        EXPECT_EQ(gameState.board[0][i], Empty);
        EXPECT_EQ(gameState.board[i][0], Empty);
    }
    EXPECT_EQ(gameState.board[1][1], WhiteKing);
    EXPECT_EQ(gameState.board[8][8], WhiteKing);
}

// A square is dark when its column and row add up to an odd number: (1, 2) gives 3 and is dark,
// (8, 8) gives 16 and is light. Two squares share a diagonal when they are as many columns as rows
// apart: (5, 4) and (2, 7) are 3 and 3 apart, (1, 1) and (2, 3) are 1 and 2. A square counts as
// being on its own diagonal.
TEST(BoardPredicates, DarkSquaresAndDiagonals) {
    EXPECT_EQ(IsDarkSquare(1, 2), 1);
    EXPECT_EQ(IsDarkSquare(1, 1), 0);
    EXPECT_EQ(IsDarkSquare(8, 8), 0);
    EXPECT_EQ(IsDarkSquare(8, 1), 1);
    EXPECT_EQ(IsSameDiagonal(3, 3, 3, 3), 1);
    EXPECT_EQ(IsSameDiagonal(5, 4, 2, 7), 1);
    EXPECT_EQ(IsSameDiagonal(1, 8, 8, 1), 1);
    EXPECT_EQ(IsSameDiagonal(1, 1, 2, 3), 0);
    EXPECT_EQ(IsSameDiagonal(2, 2, 2, 5), 0);
}

// ---- Cursor ---------------------------------------------------------------------------------

struct CursorCase {
    // Start square and key, then the square where the cursor must stand afterwards.
    int column, row;
    char key;
    int expectedColumn, expectedRow;
};

// Leaving the board at one edge brings the cursor in at the opposite one: up from row 1 leads to
// row 8, right from column 8 to column 1. The other coordinate must not change, which is why both
// are checked in each case.
TEST_F(RulesTest, CursorMovesAndWrapsAtEveryEdge) {
    const CursorCase cases[] = {
        {1, 1, 'u', 1, 8}, {1, 1, 'l', 8, 1}, {3, 8, 'd', 3, 1},
        {8, 4, 'r', 1, 4}, {4, 4, 'u', 4, 3}, {4, 4, 'd', 4, 5},
        {4, 4, 'l', 3, 4}, {4, 4, 'r', 5, 4}, {4, 4, 'x', 4, 4},
    };
    for (const CursorCase& c : cases) {
        gameState.cursorColumn = c.column;
        gameState.cursorRow = c.row;
        // The key comes back unchanged even when it is no direction: 'x' is returned and the
        // cursor stays on (4, 4).
        EXPECT_EQ(MoveCursor(c.key), c.key);
        EXPECT_EQ(gameState.cursorColumn, c.expectedColumn) << c.column << "," << c.row << c.key;
        EXPECT_EQ(gameState.cursorRow, c.expectedRow) << c.column << "," << c.row << c.key;
    }
}

// In the recorded drawings, "square" is a square drawn plain and "marker" a mark on top of it,
// whose last number is its kind; kind 1 is the cursor frame. The old square has to be drawn plain
// first, since that is what removes the frame from it.
TEST_F(RulesTest, CursorCommandRedrawsTheOldSquareAndFramesTheNewOne) {
    SetPosition(emptyBoard);
    gameState.cursorColumn = 3;
    gameState.cursorRow = 3;
    Play(White, "r");
    EXPECT_EQ(Drawings(), (std::vector<std::string>{"square 3,3", "marker 4,3,1"}));
}

TEST_F(RulesTest, CursorLeavingTheChosenSquarePutsItsMarkBack) {
    NewGame();
    gameState.cursorColumn = 2;
    gameState.cursorRow = 3;
    // Choosing draws mark 2 on (2, 3). Leaving that square draws it plain to remove the cursor
    // frame, which wipes the choice mark too, so mark 2 is drawn a second time before the frame
    // appears on (2, 4). Without that the player would lose sight of the chosen piece.
    Play(White, "cd");
    EXPECT_EQ(Drawings(), (std::vector<std::string>{"marker 2,3,2", "square 2,3", "marker 2,3,2",
                                                    "marker 2,4,1"}));
    EXPECT_EQ(LastStatus(), "Choosed unit!");
}

// ---- Choosing -------------------------------------------------------------------------------

TEST_F(RulesTest, ChoosingAnswersForOwnEnemyAndEmptySquares) {
    // The same square can be an own or an enemy piece depending on the side that plays: (2, 1) is
    // chosen by White and refused to Black.
    NewGame();
    struct {
        Side side;
        int column, row;
        const char* status;
    } cases[] = {
        {White, 2, 1, "Choosed unit!"},
        {White, 1, 6, "This unit belongs to your enemy!"},
        {White, 1, 4, "On this place is no unit!"},
        {Black, 1, 6, "Choosed unit!"},
        {Black, 2, 1, "This unit belongs to your enemy!"},
    };
    for (const auto& c : cases) {
        // Nothing is chosen before each case, so a refusal has to leave 0 behind and a selection
        // from the case before cannot be mistaken for a result of this one.
        gameState.selectedColumn = 0;
        gameState.selectedRow = 0;
        gameState.cursorColumn = c.column;
        gameState.cursorRow = c.row;
        Play(c.side, "c");
        EXPECT_EQ(LastStatus(), c.status) << c.column << "," << c.row;
        // The status decides what to expect of the selection: the column of the cursor for a
        // chosen piece, still 0 for either refusal.
        bool chosen = std::string(c.status) == "Choosed unit!";
        EXPECT_EQ(gameState.selectedColumn, chosen ? c.column : 0);
    }
}

TEST_F(RulesTest, ChoosingAnotherPieceRemovesTheOldMark) {
    NewGame();
    gameState.cursorColumn = 2;
    gameState.cursorRow = 3;
    Play(White, "c");
    // Drops the drawings of the first choice. The cursor is then placed by assignment, not by a
    // command, so the log holds nothing but what the second choice draws.
    viewLog.clear();
    gameState.cursorColumn = 4;
    Play(White, "c");
    // The old piece loses its mark before the new one gets its own, and the selection simply
    // changes over; the player need not give up the first piece beforehand.
    EXPECT_EQ(Drawings(), (std::vector<std::string>{"square 2,3", "marker 4,3,2"}));
    EXPECT_EQ(gameState.selectedColumn, 4);
    EXPECT_EQ(gameState.selectedRow, 3);
}

// ---- Move command and end of turn ------------------------------------------------------------

TEST_F(RulesTest, MoveCommandRefusals) {
    // Pins the order of the checks in the move command: first whether the target is free, then
    // whether a move was already made, then whether a piece is chosen. In the second row both of
    // the first two reasons apply, and the occupied square is the one reported.
    NewGame();
    struct {
        int cursorColumn, cursorRow, moved;
        const char* status;
    } cases[] = {
        {2, 1, 0, "The place is not free!"},
        {2, 1, 1, "The place is not free!"},
        {1, 4, 1, "You have already done your move!"},
        {1, 4, 0, "Move unit!"}, // no piece chosen: nothing more happens
    };
    // No row of the table may change the board, so one picture taken before the loop serves them
    // all.
    const auto before = CurrentRows();
    for (const auto& c : cases) {
        viewLog.clear();
        gameState.cursorColumn = c.cursorColumn;
        gameState.cursorRow = c.cursorRow;
        gameState.movedThisTurn = c.moved;
        EXPECT_EQ(Play(White, "m"), "");
        EXPECT_EQ(LastStatus(), c.status);
        // "Move unit!" is posted as soon as the command starts and a refusal then replaces it. In
        // the last row nothing follows, so the same text is also the final status.
        EXPECT_EQ(viewLog.front(), "status Move unit!");
        EXPECT_TRUE(Drawings().empty());
        EXPECT_EQ(CurrentRows(), before);
    }
}

TEST_F(RulesTest, EndingTheTurnBeforeMovingIsRefused) {
    NewGame();
    // NewGame leaves movedThisTurn at 0, and that flag is what the end of the turn asks for. The
    // turn stays with White.
    Play(White, "n");
    EXPECT_EQ(LastStatus(), "First move a unit!");
    EXPECT_EQ(gameState.turn, 1);
}

// The message names the side that comes next, so White's hand-over depends on the mode: "Player
// 2..." with two players, "Computer..." with one. The flags and the chosen square are cleared so
// that the next side starts its turn with none of them.
TEST_F(RulesTest, EndOfTurnMessagesAndHandOver) {
    struct {
        Side side;
        int gameMode;
        const char* status;
        int nextTurn;
    } cases[] = {
        {White, MultiPlayer, "Player 2...", 2},
        {White, SinglePlayer, "Computer...", 2},
        {Black, MultiPlayer, "Player 1...", 1},
    };
    for (const auto& c : cases) {
        // Resets the turn and the flags, so the fields of the case have to be filled in after it.
        SetPosition(emptyBoard);
        settings.gameMode = c.gameMode;
        gameState.turn = c.side;
        gameState.movedThisTurn = 1;
        gameState.capturedThisTurn = 1;
        gameState.selectedColumn = 5;
        gameState.selectedRow = 4;
        viewLog.clear();
        Play(c.side, "n");
        EXPECT_EQ(LastStatus(), c.status);
        EXPECT_EQ(gameState.turn, c.nextTurn);
        EXPECT_EQ(gameState.movedThisTurn, 0);
        EXPECT_EQ(gameState.capturedThisTurn, 0);
        EXPECT_EQ(gameState.selectedColumn, 0);
        EXPECT_EQ(gameState.selectedRow, 0);
        // The chosen square is drawn plain to take its mark away. The board is empty here, so the
        // redraw goes by the selection and does not need a piece on the square.
        EXPECT_EQ(Drawings(), std::vector<std::string>{"square 5,4"});
    }
}

// Runs under the plain fixture, which does not raise computerLevel as ComputerTurnTest does. The
// computer then queues no thought and plays no move: it posts its message and gives the turn back.
TEST_F(RulesTest, ComputerTurnHandsTheMoveBackToWhite) {
    SetPosition(emptyBoard);
    gameState.turn = Black;
    gameState.cursorColumn = 6;
    gameState.cursorRow = 2;
    gameState.selectedColumn = 3;
    gameState.selectedRow = 5;
    // Flags it finds set (a game loaded or switched to one player in the middle of Black's
    // turn) stay as they are.
    gameState.movedThisTurn = 1;
    gameState.capturedThisTurn = 1;
    EXPECT_EQ(ComputerTurnStep(), 1);
    EXPECT_EQ(gameState.turn, 1);
    // First the message, then the move goes to White, then the cursor frame is drawn.
    EXPECT_EQ(viewLog,
              (std::vector<std::string>{"status Computer Player not supported!", "marker 6,2,1"}));
    // The log of the turn runs parallel to viewLog: the status was written while Black was still
    // to move, the cursor frame after the turn had passed to White.
    EXPECT_EQ(turnAtEachDrawing, (std::vector<int>{Black, White}));
    EXPECT_EQ(gameState.selectedColumn, 3);
    EXPECT_EQ(gameState.selectedRow, 5);
    EXPECT_EQ(gameState.movedThisTurn, 1);
    EXPECT_EQ(gameState.capturedThisTurn, 1);
}

// ---- The computer's turn ------------------------------------------------------------------

// Black's turn played by the computer at level 3; White's cursor waits on (6, 2).
class ComputerTurnTest : public RulesTest {
  protected:
    // The base SetUp has to come first, because it assigns the whole settings record and would
    // overwrite the one-player mode.
    void SetUp() override {
        RulesTest::SetUp();
        settings.gameMode = SinglePlayer;
        computerLevel = 3;
    }
    // The level is a global that the base fixture does not touch, so it goes back to 0 here for
    // the tests that follow. An answer left in the queue means that a turn ended without asking
    // for it.
    void TearDown() override {
        computerLevel = 0;
        EXPECT_TRUE(computerAnswers.empty());
        RulesTest::TearDown();
    }
    // Runs the computer's turn on `rows` with `answer` from its thinking; returns the output.
    std::string Run(const Rows& rows, ComputerAnswer answer) {
        // SetPosition gives the turn to White and puts the cursor on (1, 1), so Black's turn and
        // White's waiting cursor are set after it.
        SetPosition(rows);
        gameState.turn = Black;
        gameState.cursorColumn = 6;
        gameState.cursorRow = 2;
        // The answer has to be queued before the step, which asks for it while it runs.
        computerAnswers.push_back(answer);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ComputerTurnStep(), 1);
        return testing::internal::GetCapturedStdout();
    }
};

// The engine's move goes through the game's own rules: the capture line, the counters and the
// crowning are theirs; a move that they refuse, or none at all, ends the turn without a move.
TEST_F(ComputerTurnTest, PlaysItsMoveThroughTheRulesAndEndsItsTurn) {
    // clang-format off
    const struct {
        const char* what;
        Rows rows;
        // First whether a move was found, then its squares as from column, from row, to column, to
        // row: {1, {3, 6, 4, 5}} is a step from (3, 6) to (4, 5), and a leading 0 means that there
        // is no move.
        ComputerAnswer answer;
        Rows after;
        const char* status;
        const char* printed;
        // White's counter after the turn. It starts at 8 from SetPosition, so the king that takes
        // the pieces on (2, 6) and (4, 4) leaves 6.
        int whiteCount;
    } cases[] = {
        {"step", {"........", "........", "........", "........", "........", "..b.....", "........", "........"},
         {1, {3, 6, 4, 5}},
         {"........", "........", "........", "........", "...b....", "........", "........", "........"},
         "Player 1...", "", 8},
        {"capture", {"........", "........", "........", "..w.....", "...b....", "........", "........", "........"},
         {1, {4, 5, 2, 3}},
         {"........", "........", ".b......", "........", "........", "........", "........", "........"},
         "Player 1...", "Game: Black [4,5] beats White [3,4]!\n", 7},
        {"crowned", {"........", "..b.....", "........", "........", "........", "........", "........", "........"},
         {1, {3, 2, 2, 1}},
         {".B......", "........", "........", "........", "........", "........", "........", "........"},
         "Player 1...", "", 8},
        {"king takes two", {"........", "........", "........", "...w....", "........", ".w......", "B.......", "........"},
         {1, {1, 7, 5, 3}},
         {"........", "........", "....B...", "........", "........", "........", "........", "........"},
         "Player 1...",
         "Game: Black [1,7] beats White [2,6]!\nGame: Black [1,7] beats White [4,4]!\n", 6},
        {"no move", {"b.......", "w.......", "........", "........", "........", "........", "........", "........"},
         {0, {0, 0, 0, 0}},
         {"b.......", "w.......", "........", "........", "........", "........", "........", "........"},
         "Computer can't move any unit!", "", 8},
        {"man backwards", {"........", "........", "........", "........", "...b....", "........", "........", "........"},
         {1, {4, 5, 5, 6}},
         {"........", "........", "........", "........", "...b....", "........", "........", "........"},
         "Computer can't move any unit!", "", 8},
        {"onto a piece", {"........", "........", "........", "..w.....", "...b....", "........", "........", "........"},
         {1, {4, 5, 3, 4}},
         {"........", "........", "........", "..w.....", "...b....", "........", "........", "........"},
         "Computer can't move any unit!", "", 8},
        {"off the board", {"........", "........", "........", "........", "...b....", "........", "........", "........"},
         {1, {4, 5, 9, 4}},
         {"........", "........", "........", "........", "...b....", "........", "........", "........"},
         "Computer can't move any unit!", "", 8},
        {"not its piece", {"........", "........", "........", "..w.....", "........", "........", "........", "........"},
         {1, {3, 4, 4, 5}},
         {"........", "........", "........", "..w.....", "........", "........", "........", "........"},
         "Computer can't move any unit!", "", 8},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole table, so the log is emptied for each row; otherwise the
        // checks of its first entry below would see the entry of the first row.
        ResetRecording();
        EXPECT_EQ(Run(c.rows, c.answer), c.printed);
        EXPECT_EQ(CurrentRows(), AsRows(c.after));
        EXPECT_EQ(LastStatus(), c.status);
        EXPECT_EQ(gameState.whitePieceCount, c.whiteCount);
        // The turn passes to White after a refused answer as well. Leaving it with Black would
        // make the computer think about the same position again.
        EXPECT_EQ(gameState.turn, White);
        EXPECT_EQ(gameState.movedThisTurn, 0);
        EXPECT_EQ(gameState.capturedThisTurn, 0);
        EXPECT_EQ(gameState.selectedColumn, 0);
        EXPECT_EQ(gameState.selectedRow, 0);
        // A move command takes its target from the cursor, yet White's cursor must be back on (6,
        // 2) when a computer's move has gone through the same rules.
        EXPECT_EQ(gameState.cursorColumn, 6);
        EXPECT_EQ(gameState.cursorRow, 2);
        // Thinking comes before anything is drawn or reported, and the turn closes with White's
        // cursor frame, so no later drawing can cover it.
        EXPECT_EQ(viewLog.front(), "think");
        EXPECT_EQ(viewLog.back(), "marker 6,2,1");
    }
}

// The move's two squares are marked after the turn has ended, under White's cursor frame; the
// next command of White draws them plain again, the cursor frame kept where it stands.
TEST_F(ComputerTurnTest, MarksTheMoveUntilWhitesNextCommand) {
    // The man's step from (3, 6) to (4, 5) leaves two marks of different kinds: 3 on the square it
    // left and 4 on the one it reached.
    Run({"........", "........", "........", "........", "........", "..b.....", "........",
         "........"},
        {1, {3, 6, 4, 5}});
    std::vector<std::string> drawn = Drawings();
    // The drawings of the move itself come earlier in the log and are checked elsewhere; here the
    // last four count. The subtraction needs at least four entries.
    const std::vector<std::string> last(drawn.end() - 4, drawn.end());
    // The chosen square (the destination) drawn plain by the end of the turn, then the marks.
    EXPECT_EQ(last, (std::vector<std::string>{"square 4,5", "marker 3,6,3", "marker 4,5,4",
                                              "marker 6,2,1"}));
    viewLog.clear();
    // The cursor is put on one of the two marked squares, the awkward case: drawing that square
    // plain also wipes the cursor frame.
    gameState.cursorColumn = 4;
    gameState.cursorRow = 5;
    Play(White, "l");
    // The first three drawings remove the marks and put the frame back on (4, 5), where the cursor
    // still stands. The last two are the cursor's own step to (3, 5).
    EXPECT_EQ(Drawings(), (std::vector<std::string>{"square 3,6", "square 4,5", "marker 4,5,1",
                                                    "square 4,5", "marker 3,5,1"}));
    viewLog.clear();
    Play(White, "r");
    // The second command draws its own two squares and nothing more: the marks are taken away once
    // and then forgotten.
    EXPECT_EQ(Drawings(), (std::vector<std::string>{"square 3,5", "marker 4,5,1"}));
}

// A Black turn in which the move was made already (a loaded game, or the mode switched after
// Black's move) ends without thinking and without a second move.
TEST_F(ComputerTurnTest, EndsATurnWithAMoveMadeWithoutASecondOne) {
    SetPosition({"........", "........", "........", "........", "...b....", "........", "........",
                 "........"});
    // These fields describe Black's turn after its capture, with the moved man still chosen on (4,
    // 5). They follow SetPosition, which would have reset them.
    gameState.turn = Black;
    gameState.movedThisTurn = 1;
    gameState.capturedThisTurn = 1;
    gameState.selectedColumn = 4;
    gameState.selectedRow = 5;
    gameState.cursorColumn = 6;
    gameState.cursorRow = 2;
    EXPECT_EQ(ComputerTurnStep(), 1);
    // There is no "think" entry, and no answer was queued for one. The turn ends as after any
    // Black move: status, the chosen square drawn plain, then White's cursor frame.
    EXPECT_EQ(viewLog,
              (std::vector<std::string>{"status Player 1...", "square 4,5", "marker 6,2,1"}));
    EXPECT_EQ(gameState.turn, White);
    EXPECT_EQ(gameState.movedThisTurn, 0);
    EXPECT_EQ(gameState.capturedThisTurn, 0);
    EXPECT_EQ(gameState.selectedColumn, 0);
    // Index 4 is row 5: the man still stands on (4, 5), so no second move was played.
    EXPECT_EQ(CurrentRows()[4], "...b....");
}

TEST_F(RulesTest, EscapeOpensTheGameMenu) {
    NewGame();
    // The log holds the menu and nothing else: Escape posts no status and redraws no square of its
    // own.
    Play(Black, "e");
    EXPECT_EQ(viewLog, std::vector<std::string>{"menu"});
}

TEST_F(RulesTest, ChoosingAfterTheMoveGrantsNoSecondMove) {
    // Two White men, on (2, 3) and (4, 3), each with a free step ahead. The second man's move
    // would be legal in itself, so its refusal can come from movedThisTurn alone.
    SetPosition({"........", "........", ".w.w....", "........", "........", "........", "........",
                 "........"});
    gameState.selectedColumn = 2;
    gameState.selectedRow = 3;
    gameState.cursorColumn = 3;
    gameState.cursorRow = 4;
    Play(White, "m");
    EXPECT_EQ(LastStatus(), "Moved Unit!");
    gameState.cursorColumn = 4;
    gameState.cursorRow = 3;
    // Choosing is still allowed after the move and replaces the selection, but it does not clear
    // movedThisTurn.
    Play(White, "c");
    gameState.cursorColumn = 5;
    gameState.cursorRow = 4;
    Play(White, "m");
    EXPECT_EQ(LastStatus(), "You have already done your move!");
    viewLog.clear();
    Play(White, "n");
    // The end of the turn cleans up the square chosen last, (4, 3), and not the one the first man
    // moved to.
    EXPECT_EQ(Drawings(), std::vector<std::string>{"square 4,3"});
}

// ---- Men -------------------------------------------------------------------------------------

struct MoveCase {
    const char* name;
    // The side that gives the command; CheckMove also makes it the side to move, since some rules
    // read the turn from the record.
    Side side;
    Rows before;
    // The chosen square and the target, in this order in the tables below: 4, 3, 5, 4 is a move
    // from (4, 3) to (5, 4).
    int fromColumn, fromRow, toColumn, toRow;
    Rows after; // equal to `before` for a refusal
    const char* status;
    // Text expected on standard output. CheckMove takes any text here to mean a capture, so a move
    // that prints for another reason would not fit this table.
    const char* output;
    // The drawings in their exact order; an empty list means that a refusal must leave the screen
    // alone.
    std::vector<std::string> drawings;
};

// Plays one move command from the chosen square to the cursor square and checks everything.
void CheckMove(const MoveCase& c) {
    SCOPED_TRACE(c.name);
    SetPosition(c.before);
    gameState.turn = c.side;
    gameState.selectedColumn = c.fromColumn;
    gameState.selectedRow = c.fromRow;
    gameState.cursorColumn = c.toColumn;
    gameState.cursorRow = c.toRow;
    // Taken after the setup is complete, to show that the move command leaves the turn with the
    // side that moved; handing over is a command of its own.
    const GameState start = gameState;
    ResetRecording();
    EXPECT_EQ(Play(c.side, "m"), c.output);
    EXPECT_EQ(CurrentRows(), AsRows(c.after));
    EXPECT_EQ(LastStatus(), c.status);
    EXPECT_EQ(Drawings(), c.drawings);
    // Whether a move is expected is worked out from the two pictures, so a refusal has to repeat
    // its starting position as `after`.
    const bool moved = AsRows(c.after) != AsRows(c.before);
    const bool captured = std::string(c.output) != "";
    EXPECT_EQ(gameState.movedThisTurn, moved ? 1 : 0);
    EXPECT_EQ(gameState.capturedThisTurn, captured ? 1 : 0);
    // After a move the selection follows the piece to its target, where the end of the turn later
    // draws it plain. After a refusal the piece stays chosen, so the player can try another
    // target.
    EXPECT_EQ(gameState.selectedColumn, moved ? c.toColumn : c.fromColumn);
    EXPECT_EQ(gameState.selectedRow, moved ? c.toRow : c.fromRow);
    // Still 0 after a refusal, because SetPosition cleared the record and a refused move must not
    // be noted as the last one.
    EXPECT_EQ(gameState.lastMovedColumn, moved ? c.toColumn : 0);
    EXPECT_EQ(gameState.lastMovedRow, moved ? c.toRow : 0);
    EXPECT_EQ(gameState.turn, start.turn);
    EXPECT_TRUE(IsSanePosition(gameState));
}

// Named because the refusals below need the same picture twice, as the position before and after.
// (4, 3) is a dark square, 4 + 3 being odd.
const Rows whiteManAt43 = {"........", "........", "...w....", "........",
                           "........", "........", "........", "........"};
// Black moves towards row 1, so for this man row 5 is ahead and row 7 is behind.
const Rows blackManAt36 = {"........", "........", "........", "........",
                           "........", "..b.....", "........", "........"};

TEST_F(RulesTest, ManMoves) {
    // The refusals pin the order of a man's checks: light square, then direction, then distance.
    // (4, 3) to (4, 2) is both light and backward and is answered as light; (4, 3) to (6, 3) is
    // dark but gains no row, so it is "foreward" that is missing; (4, 3) to (4, 5) is dark and
    // ahead, and fails on the distance.
    const MoveCase cases[] = {
        {"white step",
         White,
         whiteManAt43,
         4,
         3,
         5,
         4,
         {"........", "........", "........", "....w...", "........", "........", "........",
          "........"},
         "Moved Unit!",
         "",
         {"square 4,3", "square 5,4", "marker 5,4,1"}},
        {"black step",
         Black,
         {"........", "........", "........", "........", "........", "..b.....", "........",
          "........"},
         3,
         6,
         2,
         5,
         {"........", "........", "........", "........", ".b......", "........", "........",
          "........"},
         "Moved Unit!",
         "",
         {"square 3,6", "square 2,5", "marker 2,5,1"}},
        {"light square",
         White,
         whiteManAt43,
         4,
         3,
         4,
         4,
         whiteManAt43,
         "No unit can enter this place!",
         "",
         {}},
        {"light square far away",
         White,
         whiteManAt43,
         4,
         3,
         8,
         8,
         whiteManAt43,
         "No unit can enter this place!",
         "",
         {}},
        // A light square is refused as such before its direction or distance counts.
        {"light square behind",
         White,
         whiteManAt43,
         4,
         3,
         4,
         2,
         whiteManAt43,
         "No unit can enter this place!",
         "",
         {}},
        {"light square beside",
         White,
         whiteManAt43,
         4,
         3,
         5,
         3,
         whiteManAt43,
         "No unit can enter this place!",
         "",
         {}},
        {"black: light square behind",
         Black,
         blackManAt36,
         3,
         6,
         3,
         7,
         blackManAt36,
         "No unit can enter this place!",
         "",
         {}},
        {"black: light square beside",
         Black,
         blackManAt36,
         3,
         6,
         4,
         6,
         blackManAt36,
         "No unit can enter this place!",
         "",
         {}},
        {"black: light square straight ahead",
         Black,
         blackManAt36,
         3,
         6,
         3,
         5,
         blackManAt36,
         "No unit can enter this place!",
         "",
         {}},
        {"step backward",
         White,
         whiteManAt43,
         4,
         3,
         3,
         2,
         whiteManAt43,
         "Please move foreward!",
         "",
         {}},
        {"sideways",
         White,
         whiteManAt43,
         4,
         3,
         6,
         3,
         whiteManAt43,
         "Please move foreward!",
         "",
         {}},
        {"white jump over empty",
         White,
         whiteManAt43,
         4,
         3,
         6,
         5,
         whiteManAt43,
         "You'r not allowed to do this!",
         "",
         {}},
        {"white too far",
         White,
         whiteManAt43,
         4,
         3,
         4,
         5,
         whiteManAt43,
         "You'r not allowed to do this!",
         "",
         {}},
        {"black too far",
         Black,
         {"........", "........", "........", "........", "........", "..b.....", "........",
          "........"},
         3,
         6,
         3,
         4,
         {"........", "........", "........", "........", "........", "..b.....", "........",
          "........"},
         "You'r not allowed to do this!",
         "",
         {}},
    };
    for (const MoveCase& c : cases) {
        CheckMove(c);
    }
}

TEST_F(RulesTest, ManJumpsOverOwnOrEmptySquaresAreRefusedPerSide) {
    // The jump from (2, 3) to (4, 5) passes over (3, 4), the square halfway between, where White's
    // own man stands. White gets the same general answer as for a jump over an empty square.
    const Rows whiteOverOwn = {"........", "........", ".w......", "..w.....",
                               "........", "........", "........", "........"};
    // Black's jump from (5, 6) to (3, 4) passes over (4, 5), also held by an own man. Unlike
    // White, Black gets separate answers for an own piece and for an empty square.
    const Rows blackOverOwn = {"........", "........", "........", "........",
                               "...b....", "....b...", "........", "........"};
    // With nothing to jump over, both directions are tried: to (3, 4) over (4, 5) and to (7, 4)
    // over (6, 5).
    const Rows blackAlone = {"........", "........", "........", "........",
                             "........", "....b...", "........", "........"};
    const MoveCase cases[] = {
        {"white over own",
         White,
         whiteOverOwn,
         2,
         3,
         4,
         5,
         whiteOverOwn,
         "You'r not allowed to do this!",
         "",
         {}},
        {"black over own to the left",
         Black,
         blackOverOwn,
         5,
         6,
         3,
         4,
         blackOverOwn,
         "You can't kill your units!",
         "",
         {}},
        {"black over empty to the left",
         Black,
         blackAlone,
         5,
         6,
         3,
         4,
         blackAlone,
         "You can't go 2 fields!",
         "",
         {}},
        {"black over empty to the right",
         Black,
         blackAlone,
         5,
         6,
         7,
         4,
         blackAlone,
         "You can't go 2 fields!",
         "",
         {}},
    };
    for (const MoveCase& c : cases) {
        CheckMove(c);
    }
}

TEST_F(RulesTest, ManCaptures) {
    // A capture is a jump of two squares over an enemy: (2, 3) to (4, 5) takes the piece on (3,
    // 4), and a king can be taken like a man. The status stays at the opening "Move unit!", as the
    // capture reports itself on standard output. The taken piece's square is drawn between origin
    // and target. Direction still counts: a backward jump over an enemy is refused.
    const MoveCase cases[] = {
        {"white captures a man",
         White,
         {"........", "........", ".w......", "..b.....", "........", "........", "........",
          "........"},
         2,
         3,
         4,
         5,
         {"........", "........", "........", "........", "...w....", "........", "........",
          "........"},
         "Move unit!",
         "Game: White [2,3] beats Black [3,4]!\n",
         {"square 2,3", "square 3,4", "square 4,5", "marker 4,5,1"}},
        {"black captures a king",
         Black,
         {"........", "........", "........", "........", "...W....", "....b...", "........",
          "........"},
         5,
         6,
         3,
         4,
         {"........", "........", "........", "..b.....", "........", "........", "........",
          "........"},
         "Move unit!",
         "Game: Black [5,6] beats White [4,5]!\n",
         {"square 5,6", "square 4,5", "square 3,4", "marker 3,4,1"}},
        {"backward jump over an enemy captures nothing",
         White,
         {"........", "........", "........", "..b.....", "...w....", "........", "........",
          "........"},
         4,
         5,
         2,
         3,
         {"........", "........", "........", "..b.....", "...w....", "........", "........",
          "........"},
         "Please move foreward!",
         "",
         {}},
    };
    for (const MoveCase& c : cases) {
        CheckMove(c);
    }
}

// Every capture lowers the counter of the side that lost the piece, whoever took it and
// whether it was a man or a king, and never below 0.
TEST_F(RulesTest, EveryCaptureLowersTheCapturedSidesCounterButNeverBelowZero) {
    const struct {
        const char* name;
        Side side;
        Rows position;
        int fromColumn, fromRow, toColumn, toRow;
        // Set by hand and unrelated to the pieces in the picture, so that the lower end can be
        // tried: a counter at 1 goes to 0, and a counter at 0 stays there though a piece is taken.
        int white, black;           // the counters before the capture
        int whiteAfter, blackAfter; // and after it
    } cases[] = {
        // clang-format off
        {"white man takes a man", White,
         {"........", "........", ".w......", "..b.....", "........", "........", "........", "........"},
         2, 3, 4, 5, 8, 8, 8, 7},
        {"white man takes a king", White,
         {"........", "........", ".w......", "..B.....", "........", "........", "........", "........"},
         2, 3, 4, 5, 8, 8, 8, 7},
        {"white man takes a man, counter at 1", White,
         {"........", "........", ".w......", "..b.....", "........", "........", "........", "........"},
         2, 3, 4, 5, 8, 1, 8, 0},
        {"white man takes a man, counter at 0", White,
         {"........", "........", ".w......", "..b.....", "........", "........", "........", "........"},
         2, 3, 4, 5, 8, 0, 8, 0},
        {"black man takes a man", Black,
         {"........", "........", "........", "........", "...w....", "....b...", "........", "........"},
         5, 6, 3, 4, 8, 8, 7, 8},
        {"black man takes a king", Black,
         {"........", "........", "........", "........", "...W....", "....b...", "........", "........"},
         5, 6, 3, 4, 5, 8, 4, 8},
        {"black man takes a man, counter at 0", Black,
         {"........", "........", "........", "........", "...w....", "....b...", "........", "........"},
         5, 6, 3, 4, 0, 8, 0, 8},
        {"black king takes a king and a man", Black,
         {"........", "........", "........", "...w....", "........", ".W......", "B.......", "........"},
         1, 7, 5, 3, 8, 8, 6, 8},
        {"white king takes a king", White,
         {".W......", "........", "...B....", "........", "........", "........", "........", "........"},
         2, 1, 6, 5, 8, 3, 8, 2},
        // clang-format on
    };
    for (const auto& c : cases) {
        SetPosition(c.position);
        gameState.turn = c.side;
        // Replaces the 8 that SetPosition has just stored.
        gameState.whitePieceCount = c.white;
        gameState.blackPieceCount = c.black;
        gameState.selectedColumn = c.fromColumn;
        gameState.selectedRow = c.fromRow;
        gameState.cursorColumn = c.toColumn;
        gameState.cursorRow = c.toRow;
        // A capture line has to appear, otherwise unchanged counters could simply mean that the
        // move was refused.
        EXPECT_NE(Play(c.side, "m"), "") << c.name;
        EXPECT_EQ(gameState.capturedThisTurn, 1) << c.name;
        EXPECT_EQ(gameState.whitePieceCount, c.whiteAfter) << c.name;
        // Both counters are compared, so a capture charged to the wrong side fails too. The Black
        // king going from (1, 7) to (5, 3) takes two pieces: White drops from 8 to 6 and Black
        // stays at 8.
        EXPECT_EQ(gameState.blackPieceCount, c.blackAfter) << c.name;
    }
}

TEST_F(RulesTest, MenAreCrownedOnTheFarRow) {
    // White is crowned on row 8, Black on row 1, by a step or by a capture. The target square and
    // its frame are drawn twice: first for the move, then again because the piece on it has become
    // a king. The status of the move is not replaced by one for the crowning.
    const MoveCase cases[] = {
        {"white steps onto row 8",
         White,
         {"........", "........", "........", "........", "........", "........", ".w......",
          "........"},
         2,
         7,
         3,
         8,
         {"........", "........", "........", "........", "........", "........", "........",
          "..W....."},
         "Moved Unit!",
         "",
         {"square 2,7", "square 3,8", "marker 3,8,1", "square 3,8", "marker 3,8,1"}},
        {"black captures onto row 1",
         Black,
         {"........", "..w.....", "...b....", "........", "........", "........", "........",
          "........"},
         4,
         3,
         2,
         1,
         {".B......", "........", "........", "........", "........", "........", "........",
          "........"},
         "Move unit!",
         "Game: Black [4,3] beats White [3,2]!\n",
         {"square 4,3", "square 3,2", "square 2,1", "marker 2,1,1", "square 2,1", "marker 2,1,1"}},
    };
    for (const MoveCase& c : cases) {
        CheckMove(c);
    }
}

TEST_F(RulesTest, AManNeverCapturesTwiceInOneTurn) {
    // After the first capture the man stands on (4, 5) with another enemy on (3, 6).
    SetPosition({"........", "........", ".w......", "..b.....", "........", "..b.....", "........",
                 "........"});
    gameState.selectedColumn = 2;
    gameState.selectedRow = 3;
    gameState.cursorColumn = 4;
    gameState.cursorRow = 5;
    Play(White, "m");
    // The selection has followed the man, so no new choice is needed. The target (2, 7) lies
    // backwards for White as well, but the move already made is reported first.
    gameState.cursorColumn = 2;
    gameState.cursorRow = 7;
    EXPECT_EQ(Play(White, "m"), "");
    EXPECT_EQ(LastStatus(), "You have already done your move!");
    // The piece that the second jump would have passed over is still there.
    EXPECT_EQ(gameState.board[3][6], BlackMan);
}

// ---- Kings -----------------------------------------------------------------------------------

TEST_F(RulesTest, KingMoves) {
    // The king's path in the refusals runs from (1, 2) through (2, 3), (3, 4), (4, 5), (5, 6) and
    // (6, 7) to (7, 8); the positions below differ in what stands on it.
    const Rows kingAlone = {"........", "W.......", "........", "........",
                            "........", "........", "........", "........"};
    // Enemies on (3, 4) and (4, 5) with no free square between them. With a gap, as in "two
    // captures", both would be taken.
    const Rows refusedTandem = {"........", "W.......", "........", "..b.....",
                                "...b....", "........", "........", "........"};
    // The enemy on (3, 4) could be taken, but the own man on (5, 6) blocks the way. The refusal
    // must then take back nothing, because nothing may have been removed yet.
    const Rows refusedOwn = {"........", "W.......", "........", "..b.....",
                             "........", "....w...", "........", "........"};
    // Both reasons to refuse are on the path. The pair on (3, 4) and (4, 5) lies nearer to the
    // king than the own man on (5, 6), and it is the one reported.
    const Rows tandemBeforeOwn = {"........", "W.......", "........", "..b.....",
                                  "...b....", "....w...", "........", "........"};
    // Here the second of two neighbouring pieces is White's own, so the answer is about the own
    // piece and not about a pair.
    const Rows ownAfterEnemy = {"........", "W.......", "........", "..b.....",
                                "...w....", "........", "........", "........"};
    // A king goes any distance along a diagonal, forward or backward, and takes each enemy that it
    // passes, with one output line per piece in the order of the path. The squares are drawn from
    // origin to target, including the empty ones. For "not diagonal" the target (3, 3) is also
    // light, yet a king is told about the diagonal, not about the light square.
    const MoveCase cases[] = {
        {"one capture",
         White,
         {"........", "W.......", "........", "..b.....", "........", "........", "........",
          "........"},
         1,
         2,
         4,
         5,
         {"........", "........", "........", "........", "...W....", "........", "........",
          "........"},
         "Moved unit!",
         "Game: White [1,2] beats Black [3,4]!\n",
         {"square 1,2", "square 2,3", "square 3,4", "square 4,5", "marker 4,5,1"}},
        {"two captures",
         White,
         {"........", "W.......", "........", "..b.....", "........", "....B...", "........",
          "........"},
         1,
         2,
         7,
         8,
         {"........", "........", "........", "........", "........", "........", "........",
          "......W."},
         "Moved unit!",
         "Game: White [1,2] beats Black [3,4]!\nGame: White [1,2] beats Black [5,6]!\n",
         {"square 1,2", "square 2,3", "square 3,4", "square 4,5", "square 5,6", "square 6,7",
          "square 7,8", "marker 7,8,1"}},
        {"enemy next to the origin",
         Black,
         {"........", "........", "........", "........", "...w....", "....B...", "........",
          "........"},
         5,
         6,
         2,
         3,
         {"........", "........", ".B......", "........", "........", "........", "........",
          "........"},
         "Moved unit!",
         "Game: Black [5,6] beats White [4,5]!\n",
         {"square 5,6", "square 4,5", "square 3,4", "square 2,3", "marker 2,3,1"}},
        {"black king slides backward the whole board",
         Black,
         {".......B", "........", "........", "........", "........", "........", "........",
          "........"},
         8,
         1,
         1,
         8,
         {"........", "........", "........", "........", "........", "........", "........",
          "B......."},
         "Moved unit!",
         "",
         {"square 8,1", "square 7,2", "square 6,3", "square 5,4", "square 4,5", "square 3,6",
          "square 2,7", "square 1,8", "marker 1,8,1"}},
        {"not diagonal",
         White,
         kingAlone,
         1,
         2,
         3,
         3,
         kingAlone,
         "Please move diagonally!",
         "",
         {}},
        {"two enemies side by side",
         White,
         refusedTandem,
         1,
         2,
         7,
         8,
         refusedTandem,
         "You can't beat units tandemly!",
         "",
         {}},
        {"own piece in the way",
         White,
         refusedOwn,
         1,
         2,
         7,
         8,
         refusedOwn,
         "You can't beat your units!",
         "",
         {}},
        {"pair before an own piece",
         White,
         tandemBeforeOwn,
         1,
         2,
         7,
         8,
         tandemBeforeOwn,
         "You can't beat units tandemly!",
         "",
         {}},
        // An own piece right after an enemy one is in the way, whatever stands before it.
        {"own piece right after an enemy",
         White,
         ownAfterEnemy,
         1,
         2,
         7,
         8,
         ownAfterEnemy,
         "You can't beat your units!",
         "",
         {}},
    };
    for (const MoveCase& c : cases) {
        CheckMove(c);
    }
}

TEST_F(RulesTest, KingCapturesLowerTheCounterOncePerPiece) {
    SetPosition({"........", "W.......", "........", "..b.....", "........", "....B...", "........",
                 "........"});
    gameState.selectedColumn = 1;
    gameState.selectedRow = 2;
    gameState.cursorColumn = 7;
    gameState.cursorRow = 8;
    Play(White, "m");
    // Two pieces taken in one move: 8 - 2 = 6.
    EXPECT_EQ(gameState.blackPieceCount, 6);
    EXPECT_EQ(gameState.whitePieceCount, 8);
    // (8, 7) is a free neighbour on a diagonal from (7, 8), so this step would be legal for the
    // king if the turn had not had its move.
    gameState.cursorColumn = 8;
    gameState.cursorRow = 7;
    Play(White, "m");
    EXPECT_EQ(LastStatus(), "You have already done your move!");
}

TEST_F(RulesTest, KingPathTakesOwnPiecesFromTheTurn) {
    // The White man on (2, 3) stands directly next to the king's square, on the first square of
    // the path to (4, 5).
    SetPosition({"........", "W.......", ".w......", "........", "........", "........", "........",
                 "........"});
    gameState.turn = Black;
    // With Black to move the White man is an enemy, not an own piece.
    EXPECT_EQ(CheckKingPath(1, 2, 4, 5, 0, Empty), 1);
    // Same board and same path; the turn is the one thing that changes, and with it the answer.
    gameState.turn = White;
    EXPECT_EQ(CheckKingPath(1, 2, 4, 5, 0, Empty), 0);
    EXPECT_EQ(LastStatus(), "You can't beat your units!");
    // Skipping the first square leaves it unexamined.
    EXPECT_EQ(CheckKingPath(1, 2, 4, 5, 1, Empty), 1);
}

// ---- A whole exchange through the turn controller --------------------------------------------

TEST_F(RulesTest, TwoPlayersExchangeMovesAndACapture) {
    // From here on the cursor is moved by commands alone, starting at (1, 1), so the strings below
    // have to be followed from where the previous one left it.
    NewGame();
    // In "rddcrdm" the cursor goes from (1, 1) to (2, 3), chooses, goes on to (3, 4) and moves.
    // Black's string then starts on (3, 4): two left and two down lead to (1, 6). White's last one
    // starts on (2, 5), goes back to (3, 4) to choose, then two left and two down to (1, 6), the
    // square that Black's man left empty.
    const struct {
        Side side;
        const char* commands;
        const char* status;
        const char* output;
    } script[] = {
        {White, "rddcrdm", "Moved Unit!", ""}, // (2,3) steps to (3,4)
        {White, "n", "Player 2...", ""},
        {Black, "llddcrum", "Moved Unit!", ""}, // (1,6) steps to (2,5)
        {Black, "n", "Player 1...", ""},
        {White, "rucllddm", "Move unit!", "Game: White [3,4] beats Black [2,5]!\n"},
    };
    for (const auto& turn : script) {
        SCOPED_TRACE(turn.commands);
        // Ending the turn clears the selection but not the cursor, which both sides share.
        EXPECT_EQ(Play(turn.side, turn.commands), turn.output);
        EXPECT_EQ(LastStatus(), turn.status);
        EXPECT_TRUE(IsSanePosition(gameState));
    }
    EXPECT_EQ(CurrentRows(), AsRows({".w.w.w.w", "w.w.w.w.", "...w.w.w", "........", "........",
                                     "w.b.b.b.", ".b.b.b.b", "b.b.b.b."}));
    EXPECT_EQ(gameState.blackPieceCount, 7);
    // Still set, because White has not ended this turn; an "n" would clear it.
    EXPECT_EQ(gameState.capturedThisTurn, 1);
}

// ---- A game loaded in the middle of a turn ---------------------------------------------------

class LoadedGameTest : public SavedGameDirectory {
  protected:
    // This fixture stands on SavedGameDirectory, not on RulesTest, so it repeats the reset of the
    // recordings and the two-player settings after the base has set up its directory.
    void SetUp() override {
        SavedGameDirectory::SetUp();
        ResetRecording();
        settings = Settings{MultiPlayer, 0, 1};
    }
    void TearDown() override {
        // Checked before the base takes its directory down, as in RulesTest.
        EXPECT_TRUE(pendingCommands.empty());
        SavedGameDirectory::TearDown();
    }
};

TEST_F(LoadedGameTest, AfterTheMoveASecondMoveIsRefusedAndTheTurnMayEnd) {
    // Saved after White stepped from (2, 3) to (3, 4), before the end of the turn.
    WriteSaved("01010101\n10101010\n00010101\n00100000\n00000000\n30303030\n03030303\n30303030\n"
               "1883410");
    testing::internal::CaptureStdout();
    ASSERT_EQ(LoadGame(), SavedGameOk);
    // Ends the capture and drops what loading printed. It has to end here, because Play starts a
    // capture of its own and two cannot run at once.
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> loaded = CurrentRows();
    // The chosen piece is not stored: as after any load, none is chosen.
    gameState.cursorColumn = 5;
    // (5, 4) is empty, so the check for a free target passes and the loaded flag gives the answer.
    // It does so before the missing selection would matter.
    gameState.cursorRow = 4;
    Play(White, "m");
    EXPECT_EQ(LastStatus(), "You have already done your move!");
    EXPECT_EQ(CurrentRows(), loaded);
    // The same loaded flag that blocks a second move is what lets the turn end; with it lost in
    // loading, the answer would be "First move a unit!".
    Play(White, "n");
    EXPECT_EQ(LastStatus(), "Player 2...");
    EXPECT_EQ(gameState.turn, 2);
    EXPECT_EQ(gameState.movedThisTurn, 0);
}

} // namespace
