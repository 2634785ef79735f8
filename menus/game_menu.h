// The game menu: back to the game, new game, save, load, settings, exit.
#pragma once

enum GameMenuItem {
    ReturnToGameItem = 1,
    NewGameItem = 2,
    SaveGameItem = 3,
    LoadGameItem = 4,
    ConfigItem = 5,
    ExitGameItem = 6,
};

// Runs the menu until an item leads back into play (after a full redraw) or ends the process.
void RunGameMenu();

// Brings `menuSelection` back into 1..itemCount after a key read: 0 or less becomes the last
// item, above the last becomes the first (no modulo, however far out it is).
void WrapMenuSelection(int itemCount);
