// The move rules of men and kings.
#pragma once

#include "rules/board.h"

// Complete a move command from the chosen square to the cursor square for the side to move.
void MoveMan(Side side);
void MoveKing(Side side);
// Whether a king's slide is allowed; shows the refusal itself. 1 clear, 0 refused.
int CheckKingPath(int fromColumn, int fromRow, int toColumn, int toRow, int skip, int previous);
