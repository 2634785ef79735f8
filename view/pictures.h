// Loading, drawing and presenting pictures; shared by the board view and the menus.
#pragma once

#include <SDL.h>

// Loads a picture of any format SDL_image knows; null when it cannot be loaded.
SDL_Surface* LoadPicture(const char* name);
// Loads a picture that must be a PNG file; null otherwise.
SDL_Surface* LoadPngPicture(const char* name);
// Draws `picture` at its own size with its top-left corner at (x, y) of `target`. A missing
// picture or target draws nothing. Returns SDL's blit result, -1 when nothing could be drawn.
int DrawPicture(SDL_Surface* picture, SDL_Surface* target, int x, int y);
// Releases a picture and forgets it; a missing picture is left alone.
void FreePicture(SDL_Surface*& picture);
// Shows what was drawn on the screen.
void PresentScreen();
