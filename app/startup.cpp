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

#include "app/devices.h"
#include "app/display_loss.h"
#include "app/display_profile.h"
#include "app/settings.h"
#include "menus/game_menu.h"
#include "rules/board.h"
#include "rules/turn_controller.h"
#include "view/board_view.h"
#include "view/keyboard.h"

void QuitGame() {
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

// Video drivers that show nothing anybody can see. Without a display SDL falls back to one
// of them by itself; only a driver the user asked for by name is accepted.
static void RequireVisibleDisplay() {
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if (requested != nullptr && requested[0] != '\0') {
        return;
    }
    char driver[64] = "";
    if (SDL_VideoDriverName(driver, sizeof driver) == nullptr) {
        AbortGame("couldn't start the video system: no display to show the window");
    }
    if (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        AbortGame("no display to show the window (is DISPLAY set?)");
    }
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
    UseVideoDefaults();
    // Video on its own: started together with audio or the joystick, any of them failing
    // would stop all of them, and a machine without sound would seem to have no display.
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTTHREAD);
    // The timer after the video system: it starts a thread, and while the process has a
    // second thread the C library locks each character that Xlib reads of the input method's
    // compose table when the video system opens the display, 6 ms more on the way to the title.
    SDL_InitSubSystem(SDL_INIT_TIMER);
    TTF_Init();
    RequireVisibleDisplay();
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

void MainLoopPass() {
    if (gameState.turn == White) {
        WhiteTurnStep();
    } else if (settings.gameMode == SinglePlayer) {
        ComputerTurnStep();
    } else {
        BlackTurnStep();
    }
}

void RunTovrik(int argumentCount) {
    StartUp(argumentCount);
    for (;;) {
        MainLoopPass();
    }
}
