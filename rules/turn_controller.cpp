// The turn controller: applies one command of the side to move to the game record and
// redraws only the squares that the command changed.
//
// White and Black run one procedure; they differ only in their pieces, their move rules
// and the message shown when their turn ends.
#include "rules/turn_controller.h"

#include "app/computer_player.h"
#include "app/settings.h"
#include "menus/game_menu.h"
#include "rules/moves.h"
#include "view/board_view.h"
#include "view/describer.h"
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

// Hands the move to the other side with `message` in the status line; the computer's turn
// ends this way too.
static void HandOverTurn(Side side, const char* message) {
    ShowStatus(message);
    gameState.turn = side == White ? Black : White;
    gameState.movedThisTurn = 0;
    // Takes the chosen piece's mark away, and the cursor frame when it stands there too.
    DrawSquare(gameState.selectedColumn, gameState.selectedRow);
    gameState.capturedThisTurn = 0;
    gameState.selectedColumn = 0;
    gameState.selectedRow = 0;
}

static void EndTurnCommand(Side side) {
    if (gameState.movedThisTurn == 0) {
        ShowStatus("First move a unit!");
        return;
    }
    if (side == White) {
        HandOverTurn(side, settings.gameMode == MultiPlayer ? "Player 2..." : "Computer...");
    } else {
        HandOverTurn(side, "Player 1...");
    }
}

// The squares that the computer's last move left and reached, marked on the screen until the
// next command; (0, 0) when nothing is marked. What the screen shows, not part of the game.
static int markedFrom[2] = {0, 0};
static int markedTo[2] = {0, 0};

// Draws a marked square plain again, with the chosen piece's mark and the cursor frame where
// they stand on it.
static void Unmark(int (&square)[2]) {
    const int column = square[0], row = square[1];
    square[0] = square[1] = 0;
    if (!IsOnBoard(column, row)) {
        return;
    }
    DrawSquare(column, row);
    if (column == gameState.selectedColumn && row == gameState.selectedRow) {
        DrawMarker(column, row, SelectionMarker);
    }
    if (column == gameState.cursorColumn && row == gameState.cursorRow) {
        DrawMarker(column, row, CursorMarker);
    }
}

void HumanTurnStep(Side side) {
    char key = 0;
    ReadCommand(&key);
    Unmark(markedFrom);
    Unmark(markedTo);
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

// Plays the computer's move as a player would: the piece chosen, the cursor on its
// destination and the move command's rules, which capture, crown, print and draw. White's
// cursor then goes back where White left it, so that a player who cannot see the board still
// knows where it stands; the move's two squares are marked for White to see. A move that the
// rules refuse (an engine that disagrees with them) is no move.
static void PlayComputerMove() {
    const int cursorColumn = gameState.cursorColumn, cursorRow = gameState.cursorRow;
    EngineMove move = {0, 0, 0, 0};
    int moved = 0;
    if (ThinkComputerMove(&move) == 1 && IsOnBoard(move.fromColumn, move.fromRow) &&
        IsOnBoard(move.toColumn, move.toRow)) {
        gameState.selectedColumn = move.fromColumn;
        gameState.selectedRow = move.fromRow;
        gameState.cursorColumn = move.toColumn;
        gameState.cursorRow = move.toRow;
        DescribeComputerMove();
        const int piece = gameState.board[move.fromColumn][move.fromRow];
        if (gameState.board[move.toColumn][move.toRow] == Empty && piece == ManOf(Black)) {
            MoveMan(Black);
        } else if (gameState.board[move.toColumn][move.toRow] == Empty && piece == KingOf(Black)) {
            MoveKing(Black);
        }
        moved = gameState.movedThisTurn;
    } else {
        DescribeComputerMove();
    }
    HandOverTurn(Black, moved ? "Player 1..." : "Computer can't move any unit!");
    gameState.cursorColumn = cursorColumn;
    gameState.cursorRow = cursorRow;
    if (moved) {
        markedFrom[0] = move.fromColumn;
        markedFrom[1] = move.fromRow;
        markedTo[0] = move.toColumn;
        markedTo[1] = move.toRow;
        DrawMarker(move.fromColumn, move.fromRow, ComputerFromMarker);
        DrawMarker(move.toColumn, move.toRow, ComputerToMarker);
    }
}

// Without the computer, Black's turn is handed straight back. With it, the computer plays one
// move, unless Black has already moved in this turn (a game loaded so, or the mode switched
// after Black's move), and ends its turn as a human Black would.
int ComputerTurnStep() {
    if (computerLevel == 0) {
        ShowStatus("Computer Player not supported!");
        gameState.turn = White;
    } else if (gameState.movedThisTurn == 0) {
        PlayComputerMove();
    } else {
        DescribeComputerMove();
        HandOverTurn(Black, "Player 1...");
    }
    DrawMarker(gameState.cursorColumn, gameState.cursorRow, CursorMarker);
    return 1;
}
