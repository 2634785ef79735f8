// What happens when the display goes away under the running game.
//
// When the X server ends or the connection to it breaks, Xlib calls its I/O error handler and,
// should that return, ends the process with exit(). exit() runs the exit handlers and unloads
// libraries while SDL's sound thread still runs, which can end the process by a crash instead.
// The handler installed here tells what happened in one line and ends the process at once with
// _exit(1): no exit handlers, no other thread gets to run on. Standard output is line-buffered,
// so every line the game wrote has already left.
#include "app/display_loss.h"

#include <cstdio>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11

namespace {

// Runs on whichever thread found the connection broken; only writes and ends.
int EndOnLostDisplay(Display* display) {
    char line[200];
    const int length = std::snprintf(
        line, sizeof line, "Tovrik: lost the connection to the display %.100s; the game ends\n",
        DisplayString(display));
    if (length > 0 && write(STDERR_FILENO, line, static_cast<size_t>(length)) < 0) {
        // Nowhere left to tell it; the exit status still does.
    }
    _exit(1);
}

} // namespace

void EndGameOnDisplayLoss() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
        XSetIOErrorHandler(EndOnLostDisplay);
    }
}

#else

void EndGameOnDisplayLoss() {}

#endif
