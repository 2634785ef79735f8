// The least a program on the game's SDL stack does to show a window: start SDL's video, open
// the video mode of one of the game's layouts, fill it with one colour and present it once.
// measure_process.py starts it beside the game to tell how much of the game's start-up SDL
// and the X server cost by themselves. With exactly one argument it opens 800x600, otherwise
// 320x240, like the game. Then it reads events until it is ended by a signal (SIGTERM, Ctrl+C).
#include <csignal>
#include <cstdlib>

#include <SDL.h>

int main(int argc, char** /*argv*/) {
    // The game's video path (UseVideoDefaults): SDL's software renderer straight into the
    // window, unless the environment names another.
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return 1;
    }
    const bool big = argc == 2;
    SDL_Surface* screen = SDL_SetVideoMode(big ? 800 : 320, big ? 600 : 240, 16, 0);
    if (screen == nullptr) {
        return 1;
    }
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0x30, 0x70, 0xb0));
    SDL_Flip(screen);
    // SDL turns these signals into close requests; as in the game, they end the program.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    SDL_Event event;
    while (SDL_WaitEvent(&event) == 1) {
    }
    return 0;
}
