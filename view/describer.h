// The screen in words, for a player who cannot see it: the desktop game speaks them, the page
// puts them into its live region and the board into a table for screen readers.
//
// The game tells the describer what it shows as it shows it (a screen, a status text, a
// command read); the describer only reads the game's records. The words gather until the
// game waits for the player's next key, where the front end takes them (TakeWords).
#pragma once

#include <string>

// What the screen shows, as far as the words go.
enum ShownScreen {
    NoScreen = 0,
    TitleScreen,
    LoadingScreen,
    GameMenuScreen,
    SettingsScreen,
    PlayScreen,
    EndScreen,
};

// The title picture is shown.
void DescribeTitle();
// The loading picture of a full redraw is shown.
void DescribeLoading();
// A full redraw has put the board on the screen: play.
void DescribeBoardShown();
// The game menu is drawn with its arrow on `menuSelection`.
void DescribeGameMenu();
// The settings screen is drawn with its arrow on `menuSelection`; `screenWidth` is the
// active layout's width, which the resolution value shows.
void DescribeSettings(int screenWidth);
// The game has ended (the page shows its end page).
void DescribeEnd();
// A game command was read and is about to be handled for the side to move.
void DescribeCommand(char key);
// The computer is about to play its turn: its move from the chosen square to the cursor square
// when it has one. Its words are those of the move ("Computer: f6 to e5, takes d4") and then
// whose turn it is, as for a player's end of turn.
void DescribeComputerMove();
// A text was put into the status line.
void DescribeStatus(const char* text);

// Keys that only speak: where the player is (the screen, the item under the arrow, the way
// back from the settings; in play whose turn it is, the piece counts, the cursor, the chosen
// piece and the last move), and where the chosen piece can go.
void DescribeWhere();
void DescribeTargets();

// The words gathered since the last call, "" when there are none; they are taken away.
const char* TakeWords();
// The screen that the words last described.
ShownScreen DescribedScreen();
// Forgets everything described, as at the start of the run.
void ResetDescriber();

// A square by its printed name: column letter a..h from the left, row 8 at the top to 1 at
// the bottom. Square (3, 6) is "c3".
std::string SquareName(int column, int row);
// A square and what stands on it: "c3, white man", "d4, empty square", "a8, light square",
// with ", chosen" for the chosen piece.
std::string SquareWords(int column, int row);
// The board as a table: the caption (whose turn it is, the piece counts, the last move) and
// then the 64 squares row by row from the top, each line a square's words with ", cursor"
// where the cursor stands and ", can go here" where the chosen piece can go. Empty while the
// board is not on the screen.
std::string BoardTable();
