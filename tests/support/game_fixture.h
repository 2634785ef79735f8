// A start directory with the game's real pictures, SDL under the dummy video driver with one
// layout open, and helpers to compare what is on the screen with the pictures.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/layout.h"

// Copies the built picture directories into a fresh start directory, starts SDL with the
// dummy video driver and applies the layout of `width` (320 or 800). Afterwards the current
// directory is that layout's picture directory, as in the game.
class GameFixture : public testing::TestWithParam<int> {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Starts in the layout that GetParam() names.
    void OpenLayout(int width);

    std::filesystem::path start;

  private:
    std::filesystem::path previous;
};

// Makes the death tests that follow start their child as a new process of the test program
// rather than as a fork of this one, whose SDL timer thread may hold a lock at the moment of the
// fork. In a cross build the program runs under an emulator (TOVRIK_EMULATOR), which then starts
// the child too: the system cannot run the target's program by itself.
void StartDeathTestChildrenAfresh();

// Queues key presses for the keyboard readers.
void QueueKeys(std::initializer_list<SDLKey> keys);

// Plays the title and the first menu from another thread once the game waits for them: Return
// at the title, then Up and Return in the menu, which is Exit Game. With `tellWindow` it
// writes the window's size to standard output ("window 320x240") in between. The game must
// start from the all-zero settings of a new process: the menu's arrow on its first item tells
// that the title is over, and keys pressed before that would all go to the title.
void PlayTitleThenExit(bool tellWindow);

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A copy of `surface`'s area at (x, y), `width` × `height`, in 32-bit RGB.
SDL_Surface* CopyRegion(SDL_Surface* surface, int x, int y, int width, int height);
// The pictures drawn over each other in order (the first one opaque), in 32-bit RGB.
SDL_Surface* Composed(std::initializer_list<const char*> pictures);
// Largest difference of one colour channel between two equally sized surfaces; a 16-bit
// screen loses up to 7 per channel.
int LargestDifference(SDL_Surface* a, SDL_Surface* b);
// Whether the area at (x, y) of `surface` (of the screen) shows the pictures drawn over each
// other there.
testing::AssertionResult SurfaceShows(SDL_Surface* surface,
                                      std::initializer_list<const char*> pictures, int x, int y);
testing::AssertionResult ScreenShows(std::initializer_list<const char*> pictures, int x, int y);
// Whether `with` shows arrow.png at `at` over what `without` shows there.
testing::AssertionResult ArrowAt(SDL_Surface* with, SDL_Surface* without, Position at);

// Presses keys while a menu waits for them: each batch is queued once the game has drawn and
// waits for a key (its reader found the queue empty twice since the last batch, and 80 ms
// have passed), right after a copy of the screen is kept in `snapshots` (one per batch, taken
// before it is pressed). A program that uses it takes SDL_PollEvent's place (press_later.cpp).
void PressLater(std::vector<std::vector<SDLKey>> batches);
extern std::vector<SDL_Surface*> snapshots;
void FreeSnapshots();
// Queues one key press.
void PushKeyPress(SDLKey key);
// Whether every pixel of the area is the given colour (within the 16-bit loss).
testing::AssertionResult AreaIs(int x, int y, int width, int height, Uint8 r, Uint8 g, Uint8 b);
// The number of pixels of the area that are bright (all channels above 200).
int BrightPixels(int x, int y, int width, int height);
