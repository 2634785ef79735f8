// Turning key presses into game commands and menu moves.
#pragma once

// The game commands, one letter each.
enum CommandKey : char {
    CursorUp = 'u',
    CursorDown = 'd',
    CursorLeft = 'l',
    CursorRight = 'r',
    ChooseUnit = 'c',
    MoveUnit = 'm',
    EndTurn = 'n',
    OpenMenu = 'e',
};

// Blocks until a batch of key presses ends with Return.
void WaitForReturn();
// Blocks until a batch of key presses ends with a command key, and stores its letter.
void ReadCommand(char* out);
// Blocks until the highlight moved (result 0) or an item is to be carried out (result 1);
// Up and Down change `menuSelection` directly, with no range check.
int ReadMenuKey();
// While the game is busy without waiting for a key (the computer thinks): takes the events
// that have come, shows the screen again if the window asked for it, and keeps the key
// presses, which the readers then take one at a time, each as a batch of its own, before any
// key pressed later.
void HoldKeyPresses();
