// The turn controller: applies one command of the side to move to the game record and
// redraws only the squares that the command changed.
//
// White and Black run one procedure; they differ only in their pieces, their move rules
// and the message shown when their turn ends.
#include "rules/turn_controller.h"

#include "app/settings.h"
#include "view/describer.h"
#include "menus/game_menu.h"
#include "rules/moves.h"
#include "view/board_view.h"
#include "view/keyboard.h"

int MoveCursor(int key) {
    int& row = gameState.cursorRow;
    int& column = gameState.cursorColumn;
    switch (key) {
    case CursorUp:
        row = row <= 1 ? 8 : row - 1;
        break;
    case CursorDown:
        row = row >= 8 ? 1 : row + 1;
        break;
    case CursorLeft:
        column = column <= 1 ? 8 : column - 1;
        break;
    case CursorRight:
        column = column >= 8 ? 1 : column + 1;
        break;
    default:
        break;
    }
    return key;
}

static int CursorOnChosenSquare() {
    return gameState.cursorColumn == gameState.selectedColumn &&
           gameState.cursorRow == gameState.selectedRow;
}

static void CursorCommand(int key) {
    DrawSquare(gameState.cursorColumn, gameState.cursorRow);
    if (CursorOnChosenSquare()) {
        DrawMarker(gameState.cursorColumn, gameState.cursorRow, SelectionMarker);
    }
    MoveCursor(key);
    DrawMarker(gameState.cursorColumn, gameState.cursorRow, CursorMarker);
}

static int CursorSquare() {
    return gameState.board[gameState.cursorColumn][gameState.cursorRow];
}

// Choosing is allowed at any time of the turn, also after the move; it never grants a
// second move.
static void ChooseCommand(Side side) {
    int code = CursorSquare();
    if (IsOwnPiece(side, code)) {
        DrawSquare(gameState.selectedColumn, gameState.selectedRow);
        gameState.selectedColumn = gameState.cursorColumn;
        gameState.selectedRow = gameState.cursorRow;
        DrawMarker(gameState.selectedColumn, gameState.selectedRow, SelectionMarker);
        ShowStatus("Choosed unit!");
    } else if (code == Empty) {
        ShowStatus("On this place is no unit!");
    } else {
        ShowStatus("This unit belongs to your enemy!");
    }
}

static void MoveCommand(Side side) {
    ShowStatus("Move unit!");
    if (CursorSquare() != Empty) {
        ShowStatus("The place is not free!");
        return;
    }
    if (gameState.movedThisTurn == 1) {
        ShowStatus("You have already done your move!");
        return;
    }
    // With no piece chosen the chosen square is (0, 0), which reads Empty.
    int chosen = gameState.board[gameState.selectedColumn][gameState.selectedRow];
    if (chosen == ManOf(side)) {
        MoveMan(side);
    } else if (chosen == KingOf(side)) {
        MoveKing(side);
    }
}

static void EndTurnCommand(Side side) {
    if (gameState.movedThisTurn == 0) {
        ShowStatus("First move a unit!");
        return;
    }
    if (side == White) {
        ShowStatus(settings.gameMode == MultiPlayer ? "Player 2..." : "Computer...");
    } else {
        ShowStatus("Player 1...");
    }
    gameState.turn = side == White ? Black : White;
    gameState.movedThisTurn = 0;
    // Takes the chosen piece's mark away, and the cursor frame when it stands there too.
    DrawSquare(gameState.selectedColumn, gameState.selectedRow);
    gameState.capturedThisTurn = 0;
    gameState.selectedColumn = 0;
    gameState.selectedRow = 0;
}

void HumanTurnStep(Side side) {
    char key = 0;
    ReadCommand(&key);
    DescribeCommand(key);
    switch (key) {
    case CursorUp:
    case CursorDown:
    case CursorLeft:
    case CursorRight:
        CursorCommand(key);
        break;
    case ChooseUnit:
        ChooseCommand(side);
        break;
    case MoveUnit:
        MoveCommand(side);
        break;
    case EndTurn:
        EndTurnCommand(side);
        break;
    case OpenMenu:
        RunGameMenu();
        break;
    default:
        break;
    }
}

void WhiteTurnStep() {
    HumanTurnStep(White);
}

void BlackTurnStep() {
    HumanTurnStep(Black);
}

void MainLoopPass() {
    if (gameState.turn == White) {
        WhiteTurnStep();
    } else if (settings.gameMode == SinglePlayer) {
        ComputerTurnStep();
    } else {
        BlackTurnStep();
    }
}

int ComputerTurnStep() {
    ShowStatus("Computer Player not supported!");
    gameState.turn = White;
    DrawMarker(gameState.cursorColumn, gameState.cursorRow, CursorMarker);
    return 1;
}
