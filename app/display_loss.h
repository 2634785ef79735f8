// What happens when the display goes away under the running game.
#pragma once

// From now on, losing the connection to the X display (the X server ends, an ssh connection
// with X forwarding drops, the session ends) ends the game at once with one line on standard
// error and status 1. Call once the window is open; without an X display it does nothing.
void EndGameOnDisplayLoss();
