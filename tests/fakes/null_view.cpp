// Stand-ins for the board view that draw nothing, for tests that play millions of moves
// through the rules.
#include "view/board_view.h"

void DrawSquare(int, int) {}

void DrawMarker(int, int, int) {}

void ShowStatus(const char*) {}
