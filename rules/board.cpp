// The game record: setting up a new game and the board predicates the move rules use.
#include "rules/board.h"

#include <cstdio>
#include <cstdlib>

// Holds the one live game record and answers questions about squares and pieces. NewGame lays out
// the board through ClearBoard and FillRow; after that the move rules write gameState directly and
// consult the predicates, which change nothing. IsSanePosition takes its record as an argument, so
// it can judge one other than the live record.
GameState gameState;

// Starts at index 1, leaving row 0 and column 0 as they are: MoveCommand reads square (0, 0) when
// no piece is chosen and needs Empty there.
void ClearBoard(int code) {
    for (int column = 1; column <= 8; ++column) {
        for (int row = 1; row <= 8; ++row) {
            gameState.board[column][row] = code;
        }
    }
}

// Puts `code` on the dark squares of one row.
static void FillRow(int row, int code) {
    for (int column = 1; column <= 8; ++column) {
        if (IsDarkSquare(column, row)) {
            gameState.board[column][row] = code;
        }
    }
}

// The chosen square, the capture flag and the last-moved square are deliberately left as
// they are: a piece chosen before a new game stays chosen.
void NewGame() {
    // Must come before the rows are filled, since it overwrites every played square.
    ClearBoard(Empty);
    gameState.cursorColumn = 1;
    gameState.cursorRow = 1;
    gameState.turn = White;
    for (int row = 1; row <= 3; ++row) {
        FillRow(row, WhiteMan);
    }
    gameState.blackPieceCount = 8;
    // A leftover 1 would make MoveCommand refuse White's first move.
    gameState.movedThisTurn = 0;
    gameState.whitePieceCount = 8;
    for (int row = 6; row <= 8; ++row) {
        FillRow(row, BlackMan);
    }
}

int IsDarkSquare(int column, int row) {
    return (column + row) % 2 != 0 ? 1 : 0;
}

int IsSameDiagonal(int column1, int row1, int column2, int row2) {
    // Equal distances mean a diagonal: (2,3) to (5,6) gives 3 and 3. A square also counts as
    // diagonal to itself.
    return std::abs(column1 - column2) == std::abs(row1 - row2) ? 1 : 0;
}

int IsOwnPiece(Side side, int code) {
    return side == White ? (code == WhiteMan || code == WhiteKing)
                         : (code == BlackMan || code == BlackKing);
}

int IsEnemyPiece(Side side, int code) {
    // Asking for the other side's pieces, rather than negating IsOwnPiece, keeps Empty from
    // counting as an enemy.
    return IsOwnPiece(side == White ? Black : White, code);
}

int ManOf(Side side) {
    return side == White ? WhiteMan : BlackMan;
}

int KingOf(Side side) {
    return side == White ? WhiteKing : BlackKing;
}

void CountCapture(Side capturer) {
    int& counter = capturer == White ? gameState.blackPieceCount : gameState.whitePieceCount;
    if (counter > 0) {
        --counter;
    }
}

void ReportCapture(Side capturer, int fromColumn, int fromRow, int column, int row) {
    const char* format = capturer == White ? "Game: White [%d,%d] beats Black [%d,%d]!\n"
                                           : "Game: Black [%d,%d] beats White [%d,%d]!\n";
    std::printf(format, fromColumn, fromRow, column, row);
}

int IsOnBoard(int column, int row) {
    return column >= 1 && column <= 8 && row >= 1 && row <= 8;
}

static int InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

int IsSanePosition(const GameState& state) {
    // Starts at 0, unlike ClearBoard, so that the unplayed border is checked too.
    for (int column = 0; column <= 8; ++column) {
        for (int row = 0; row <= 8; ++row) {
            int code = state.board[column][row];
            if (!InRange(code, Empty, BlackKing)) {
                return 0;
            }
            // The colour test alone would accept border squares such as (0,1), whose sum is odd.
            int playable = IsOnBoard(column, row) && IsDarkSquare(column, row);
            if (code != Empty && !playable) {
                return 0;
            }
        }
    }
    return InRange(state.turn, 1, 2) && InRange(state.cursorColumn, 1, 8) &&
           InRange(state.cursorRow, 1, 8) && InRange(state.selectedColumn, 0, 8) &&
           InRange(state.selectedRow, 0, 8) && InRange(state.movedThisTurn, 0, 1) &&
           InRange(state.capturedThisTurn, 0, 1) && InRange(state.lastMovedColumn, 0, 8) &&
           InRange(state.lastMovedRow, 0, 8) && InRange(state.whitePieceCount, 0, 9) &&
           InRange(state.blackPieceCount, 0, 9);
}
