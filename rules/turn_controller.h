// The turn controller: one keyboard command of the side to move at a time.
#pragma once

#include "rules/board.h"

// Reads one command and handles it for the side to move.
void WhiteTurnStep();
void BlackTurnStep();
void HumanTurnStep(Side side);
// Black's turn in single-player mode: without the computer it hands the move straight back
// to White; with it, the computer plays one move and ends its turn.
int ComputerTurnStep();
// One pass of the main loop: one step of the side to move.
void MainLoopPass();
// Moves the cursor one square with wrap-around; returns its argument.
int MoveCursor(int key);
