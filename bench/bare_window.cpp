// The least a program on the game's SDL stack does to show a window: start SDL's video, open
// the video mode of one of the game's layouts, fill it with one colour and present it once.
// measure_process.py starts it beside the game to tell how much of the game's start-up SDL
// and the X server cost by themselves. With exactly one argument it opens 800x600, otherwise
// 320x240, like the game. Then it reads events until it is ended by a signal (SIGTERM, Ctrl+C).
//
// With TOVRIK_BARE_PRESENTS=N in the environment it then presents the whole window N times
// more, each time with the other of two colours, and writes the median time of one such
// present to standard output ("whole-window present: 1.234 ms"): what the game's presents are
// measured against. SDL returns from a present once the X server has the picture.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <SDL.h>

// The median milliseconds of `count` whole-window presents.
static double WholePresentMs(SDL_Surface* screen, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const Uint32 colour = i % 2 ? SDL_MapRGB(screen->format, 0x30, 0x70, 0xb0)
                                    : SDL_MapRGB(screen->format, 0xb0, 0x70, 0x30);
        SDL_FillRect(screen, nullptr, colour);
        const auto started = std::chrono::steady_clock::now();
        SDL_Flip(screen);
        const std::chrono::duration<double, std::milli> taken =
            std::chrono::steady_clock::now() - started;
        times.push_back(taken.count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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
    const char* presents = std::getenv("TOVRIK_BARE_PRESENTS");
    const int count = presents != nullptr ? std::atoi(presents) : 0;
    if (count > 0) {
        std::printf("whole-window present: %.3f ms\n", WholePresentMs(screen, count));
        std::fflush(stdout);
    }
    // SDL turns these signals into close requests; as in the game, they end the program.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    SDL_Event event;
    while (SDL_WaitEvent(&event) == 1) {
    }
    return 0;
}
