// Moves of a man: the simple step, the single capture and the crowning on the far row.
//
// A man only goes forward: White toward row 8, Black toward row 1. It captures at most one
// piece per turn, since the turn controller allows one move per turn.
#include <cstdlib>

#include "rules/moves.h"
#include "view/board_view.h"

static int ForwardOf(Side side) {
    return side == White ? 1 : -1;
}

static int CrowningRowOf(Side side) {
    return side == White ? 8 : 1;
}

// Puts the man on the destination and makes it the chosen and last-moved square.
static void LandMan(Side side, int column, int row) {
    gameState.movedThisTurn = 1;
    gameState.selectedColumn = column;
    gameState.selectedRow = row;
    gameState.lastMovedColumn = column;
    gameState.lastMovedRow = row;
    if (row == CrowningRowOf(side)) {
        gameState.board[column][row] = KingOf(side);
        DrawSquare(column, row);
        DrawMarker(column, row, CursorMarker);
    }
}

static void Step(Side side, int fromColumn, int fromRow, int toColumn, int toRow) {
    gameState.board[toColumn][toRow] = ManOf(side);
    gameState.board[fromColumn][fromRow] = Empty;
    DrawSquare(fromColumn, fromRow);
    DrawSquare(toColumn, toRow);
    DrawMarker(toColumn, toRow, CursorMarker);
    LandMan(side, toColumn, toRow);
    ShowStatus("Moved Unit!");
}

// The capture shows no message of its own: "Move unit!" from the start of the command stays.
static void Capture(Side side, int fromColumn, int fromRow, int jumpedColumn, int jumpedRow,
                    int toColumn, int toRow) {
    ReportCapture(side, fromColumn, fromRow, jumpedColumn, jumpedRow);
    gameState.board[toColumn][toRow] = ManOf(side);
    gameState.board[fromColumn][fromRow] = Empty;
    gameState.board[jumpedColumn][jumpedRow] = Empty;
    CountCapture(side);
    DrawSquare(fromColumn, fromRow);
    DrawSquare(jumpedColumn, jumpedRow);
    DrawSquare(toColumn, toRow);
    DrawMarker(toColumn, toRow, CursorMarker);
    gameState.capturedThisTurn = 1;
    LandMan(side, toColumn, toRow);
}

// A two-square jump over anything but an enemy piece. White has one message for every
// refusal; Black's tell what was in the way.
static void RefuseJump(Side side, int jumped) {
    if (side == White) {
        ShowStatus("You'r not allowed to do this!");
    } else if (jumped == Empty) {
        ShowStatus("You can't go 2 fields!");
    } else {
        ShowStatus("You can't kill your units!");
    }
}

void MoveMan(Side side) {
    const int fromColumn = gameState.selectedColumn;
    const int fromRow = gameState.selectedRow;
    const int toColumn = gameState.cursorColumn;
    const int toRow = gameState.cursorRow;
    const int dc = toColumn - fromColumn;
    const int dr = toRow - fromRow;
    const int forward = ForwardOf(side);

    if (!IsDarkSquare(toColumn, toRow)) {
        ShowStatus("No unit can enter this place!");
    } else if (std::abs(dc) == 1 && dr == forward) {
        Step(side, fromColumn, fromRow, toColumn, toRow);
    } else if (dr * forward <= 0) {
        ShowStatus("Please move foreward!");
    } else if (dr == 2 * forward && std::abs(dc) == 2) {
        const int jumpedColumn = fromColumn + dc / 2;
        const int jumpedRow = fromRow + forward;
        const int jumped = gameState.board[jumpedColumn][jumpedRow];
        if (IsEnemyPiece(side, jumped)) {
            Capture(side, fromColumn, fromRow, jumpedColumn, jumpedRow, toColumn, toRow);
        } else {
            RefuseJump(side, jumped);
        }
    } else {
        ShowStatus("You'r not allowed to do this!");
    }
}
