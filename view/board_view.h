// Drawing the screens, the board, the markers and the status line.
#pragma once

enum PictureKind { TitlePicture = 1, BackgroundPicture = 2, LoadingPicture = 3 };

// Any value other than those named draws the selection marker. The computer's move is marked
// on the square it left and on the square it reached, until White's next command.
enum MarkerKind {
    CursorMarker = 1,
    SelectionMarker = 2,
    ComputerFromMarker = 3,
    ComputerToMarker = 4,
};

// Copies a full-screen picture onto the screen without presenting it.
void ShowPicture(int kind);
// Rebuilds the whole board view behind a loading picture with a growing bar.
void RedrawBoard();
// Redraws one square from the board; nothing for a square off the board.
void DrawSquare(int column, int row);
// Draws the cursor frame, the selection marker or a mark of the computer's move over a square;
// nothing off the board.
void DrawMarker(int column, int row, int kind);
// Replaces the text of the status line.
void ShowStatus(const char* message);
