// Loading, drawing and presenting pictures; shared by the board view and the menus.
#pragma once

#include <SDL.h>

// Loads a picture of any format SDL_image knows; null when it cannot be loaded.
SDL_Surface* LoadPicture(const char* name);
// Loads a picture that must be a PNG file; null otherwise.
SDL_Surface* LoadPngPicture(const char* name);
// Draws `picture` at its own size with its top-left corner at (x, y) of `target`. A missing
// picture or target draws nothing. Returns SDL's blit result, -1 when nothing could be drawn.
// What is drawn on the screen is sent to the window by the next present.
int DrawPicture(SDL_Surface* picture, SDL_Surface* target, int x, int y);
// Notes an area of the screen that was drawn on other than by DrawPicture: the next present
// sends it to the window too.
void NoteDrawnArea(int x, int y, int width, int height);
// Notes that the window may no longer show the screen anywhere (it was uncovered, or it
// changed size): the next present sends the whole screen.
void NoteWholeScreen();
// Releases a picture and forgets it; a missing picture is left alone.
void FreePicture(SDL_Surface*& picture);
// Shows what was drawn on the screen: sends the window the areas drawn since the last present,
// or the whole screen when all of it changed or the screen itself was replaced (another
// layout, full screen switched).
void PresentScreen();
