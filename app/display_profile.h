// The active screen layout with its video surface and status-line font.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/layout.h"

// The active profile; all zero before the first switch. Its `screenWidth` is also the
// run's resolution setting.
extern DisplayProfile profile;
// The video surface of the active profile; owned by SDL.
extern SDL_Surface* screen;
// The status-line font of the active profile.
extern TTF_Font* font;

// Switches to the other profile (the 320x240 one when none is active), enters its picture
// directory, opens its font and its video mode, full screen when `fullscreen` is set. The
// current directory must be the start directory. Returns 1 on success. On failure
// DisplayProfileProblem() tells what failed, and the result is 0 when the profile that was
// active stays active with its surface, font and picture directory as the current directory,
// or -1 when its video mode could not be reopened or its picture directory not entered again:
// the game cannot go on then.
int ApplyDisplayProfile();
const char* DisplayProfileProblem();
