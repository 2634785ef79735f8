// The board and the one record of the game in progress.
#pragma once

// What stands on one square.
enum CellCode { Empty = 0, WhiteMan = 1, WhiteKing = 2, BlackMan = 3, BlackKing = 4 };

// The two sides; the values are those that `turn` holds.
enum Side { White = 1, Black = 2 };

// Indexed [column][row]; columns and rows 1..8 are played, row 1 at the top. Row 0 and
// column 0 are never written, so square (0, 0) reads Empty and stands for "no square".
typedef int Board[9][9];

// The game record and the interface state mixed into it (cursor, chosen piece). The board,
// turn, counters, last-moved square and both flags are what a saved game keeps.
struct GameState {
    Board board;
    int turn; // 1 White to move, anything else Black
    int cursorColumn;
    int cursorRow;
    int selectedColumn; // 0 when no piece is chosen
    int selectedRow;
    int movedThisTurn;    // 0 or 1
    int capturedThisTurn; // 0 or 1
    int lastMovedColumn;  // 0 before the first move of the run
    int lastMovedRow;
    int whitePieceCount; // lowered by every capture of a White piece, never below 0
    int blackPieceCount; // lowered by every capture of a Black piece, never below 0
};

extern GameState gameState;

void NewGame();
void ClearBoard(int code);
int IsDarkSquare(int column, int row);
int IsSameDiagonal(int column1, int row1, int column2, int row2);

// Side helpers shared by the man and king rules and the turn controller.
int IsOwnPiece(Side side, int code);
int IsEnemyPiece(Side side, int code);
int ManOf(Side side);
int KingOf(Side side);

// Lowers the counter of the side that lost a piece to `capturer`, never below 0.
void CountCapture(Side capturer);

// Prints the capture line of `capturer` for a piece on (column, row) taken by the piece
// that started its move on (fromColumn, fromRow).
void ReportCapture(Side capturer, int fromColumn, int fromRow, int column, int row);

// True for columns and rows 1..8.
int IsOnBoard(int column, int row);

// Whether the board and the other fields hold only values that play can produce: pieces on
// dark squares only, row and column 0 empty, cursor 1..8, flags 0 or 1, counters 0..9.
int IsSanePosition(const GameState& state);
