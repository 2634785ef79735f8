// Start-up, the main loop and the one way out of the game.
//
// Start-up brings up SDL's video and the font engine, lets the command line choose the first
// layout, dresses the window and shows the title; only then does it open what the title does
// not need (the window icon, the sound device, the joystick), and it waits for Return. A game
// that cannot show its window (no picture directory, no video mode, no font, no display)
// says so on standard error and ends with status 1 instead of running where nobody sees it;
// the display alone decides that, a missing sound device or joystick never does.
#include "app/startup.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include "app/computer_player.h"
#include "app/devices.h"
#include "app/display_loss.h"
#include "app/display_profile.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/speech.h"
#include "menus/game_menu.h"
#include "rules/board.h"
#include "rules/turn_controller.h"
#include "view/board_view.h"
#include "view/describer.h"
#include "view/keyboard.h"

void QuitGame() {
    DescribeEnd();
    SpeakScreen();
    SDL_Quit();
    std::exit(0);
}

void AbortGame(const char* what) {
    char directory[4096];
    if (getcwd(directory, sizeof directory) == nullptr) {
        std::strcpy(directory, "(unknown)");
    }
    std::fprintf(stderr, "Tovrik: %s (current directory: %s)\n", what, directory);
    SDL_Quit();
    std::exit(1);
}

void UseVideoDefaults() {
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    setenv("SDL_RENDER_DRIVER", "software", 0);
}

// Ctrl+C and kill end the game as they end any program. SDL turns them into close requests
// when it opens the window, and the game ignores those; a signal that the shell told the game
// to ignore stays ignored.
static void RestoreStopSignals() {
    for (int stop : {SIGINT, SIGTERM}) {
        if (std::signal(stop, SIG_DFL) == SIG_IGN) {
            std::signal(stop, SIG_IGN);
        }
    }
}

// The icon lies in the start directory, two levels above the picture directory just entered.
static void SetWindowIcon() {
    SDL_RWops* stream = SDL_RWFromFile("../../img/icon.bmp", "rb");
    if (stream == nullptr) {
        return;
    }
    SDL_Surface* icon = SDL_LoadBMP_RW(stream, 1);
    if (icon != nullptr) {
        SDL_WM_SetIcon(icon, nullptr);
        SDL_FreeSurface(icon);
    }
}

static void StartUp(int argumentCount) {
    // Progress lines must appear at once, also when standard output is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ReadComputerRequest(stderr);
    UseVideoDefaults();
    // Video on its own: started together with audio or the joystick, any of them failing
    // would stop all of them, and a machine without sound would seem to have no display.
    // No event thread and no timer system: the game uses no timers, and on SDL 1.2.15 either
    // of them runs a thread that wakes a thousand times a second while the game waits. The
    // keyboard readers fetch the window's events on the main thread, which is also the only
    // thread that ever talks to the X server.
    StartVideoSystem();
    TTF_Init();
    if (argumentCount == 2) {
        profile.screenWidth = 320;
    }
    if (ApplyDisplayProfile() != 1) {
        AbortGame(DisplayProfileProblem());
    }
    EndGameOnDisplayLoss();
    RestoreStopSignals();
    SDL_WM_SetCaption("Tovrik", "Tovrik");
    std::puts("Start Tovrik 1.0.0...");
    ShowPicture(TitlePicture);
    SDL_Flip(screen);
    DescribeTitle();
    // The title is on the screen; nothing from here on changes what it shows.
    SDL_ShowCursor(SDL_DISABLE);
    SetWindowIcon();
    OpenSoundAndJoystick();
    WaitForReturn();
    settings.menuSelection = 1;
    settings.gameMode = SinglePlayer;
    NewGame();
    RunGameMenu();
}

void RunTovrik(int argumentCount) {
    StartUp(argumentCount);
    for (;;) {
        MainLoopPass();
    }
}
