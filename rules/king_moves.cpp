// Moves of a king: a slide of any length along one diagonal, capturing every enemy piece it
// passes over.
//
// The path is checked whole before anything changes, so a refused slide leaves the board,
// the record and standard output untouched.
#include "rules/moves.h"
#include "view/board_view.h"

static int Sign(int value) {
    return (value > 0) - (value < 0);
}

// The own pieces are those of the side whose turn it is.
int CheckKingPath(int fromColumn, int fromRow, int toColumn, int toRow, int skip, int previous) {
    const Side side = gameState.turn == White ? White : Black;
    const int columnStep = Sign(toColumn - fromColumn);
    const int rowStep = Sign(toRow - fromRow);
    for (int k = skip + 1;; ++k) {
        const int column = fromColumn + k * columnStep;
        const int row = fromRow + k * rowStep;
        if (!IsOnBoard(column, row)) {
            // Only reachable when the caller breaks its promise of a diagonal inside the board.
            return 0;
        }
        const int content = gameState.board[column][row];
        if (IsOwnPiece(side, content)) {
            ShowStatus("You can't beat your units!");
            return 0;
        }
        if (previous != Empty && content != Empty) {
            ShowStatus("You can't beat units tandemly!");
            return 0;
        }
        if (column == toColumn) {
            return 1;
        }
        previous = content;
    }
}

void MoveKing(Side side) {
    const int fromColumn = gameState.selectedColumn;
    const int fromRow = gameState.selectedRow;
    const int toColumn = gameState.cursorColumn;
    const int toRow = gameState.cursorRow;

    if (!IsSameDiagonal(fromColumn, fromRow, toColumn, toRow)) {
        ShowStatus("Please move diagonally!");
        return;
    }
    if (!CheckKingPath(fromColumn, fromRow, toColumn, toRow, 0, Empty)) {
        return;
    }
    // The slide empties every square from the origin up to the one before the destination.
    const int columnStep = Sign(toColumn - fromColumn);
    const int rowStep = Sign(toRow - fromRow);
    for (int column = fromColumn, row = fromRow; column != toColumn;
         column += columnStep, row += rowStep) {
        if (IsEnemyPiece(side, gameState.board[column][row])) {
            ReportCapture(side, fromColumn, fromRow, column, row);
            gameState.capturedThisTurn = 1;
            CountCapture(side);
        }
        gameState.board[column][row] = Empty;
        DrawSquare(column, row);
    }
    gameState.board[toColumn][toRow] = KingOf(side);
    gameState.selectedColumn = toColumn;
    gameState.selectedRow = toRow;
    gameState.lastMovedColumn = toColumn;
    gameState.lastMovedRow = toRow;
    gameState.movedThisTurn = 1;
    DrawSquare(toColumn, toRow);
    DrawMarker(gameState.cursorColumn, gameState.cursorRow, CursorMarker);
    ShowStatus("Moved unit!");
}
