// Start-up, the main loop and the one way out.
#pragma once

// Starts SDL and the game, shows the title, opens the game menu and runs the main loop.
// `argumentCount` counts the program name, as main's argc does. Never returns.
[[noreturn]] void RunTovrik(int argumentCount);
// Sets the game's video path unless the environment already names one; call before SDL_Init.
void UseVideoDefaults();
// Shuts SDL down and ends the process with status 0.
[[noreturn]] void QuitGame();
// Tells on standard error what failed and in which directory, and ends with status 1.
[[noreturn]] void AbortGame(const char* what);
