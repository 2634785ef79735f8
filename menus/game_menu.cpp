// The game menu: a full-screen picture with an arrow beside one of six items.
//
// Every way back into play goes through a full redraw of the board. A save or load that
// failed is told in the status line once the board is drawn again.
#include "menus/game_menu.h"

#include <cstdio>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "view/describer.h"
#include "menus/settings_screen.h"
#include "rules/board.h"
#include "savegame/saved_game.h"
#include "view/board_view.h"
#include "view/keyboard.h"
#include "view/pictures.h"

void WrapMenuSelection(int itemCount) {
    if (settings.menuSelection <= 0) {
        settings.menuSelection = itemCount;
    } else if (settings.menuSelection > itemCount) {
        settings.menuSelection = 1;
    }
}

static SDL_Surface* menuPicture;
static SDL_Surface* arrowPicture;
// The width of the profile whose pictures are loaded: the settings screen may switch it, and
// so may the page's layout links in a browser while the menu waits for a key.
static int picturesWidth;

static void LoadMenuPictures() {
    picturesWidth = profile.screenWidth;
    menuPicture = LoadPicture("menu.png");
    arrowPicture = LoadPicture("arrow.png");
}

static void FreeMenuPictures() {
    FreePicture(menuPicture);
    FreePicture(arrowPicture);
}

static void DrawMenu() {
    const Position& arrow = profile.menuArrowPos[settings.menuSelection];
    DrawPicture(menuPicture, screen, 0, 0);
    DrawPicture(arrowPicture, screen, arrow.x, arrow.y);
    PresentScreen();
    DescribeGameMenu();
}

// Back into play: the whole board, then what went wrong, if anything did.
static void ReturnToPlay(int savedGameResult) {
    RedrawBoard();
    const char* problem = SavedGameProblem(savedGameResult);
    if (problem != nullptr) {
        ShowStatus(problem);
    }
    FreeMenuPictures();
}

void RunGameMenu() {
    LoadMenuPictures();
    for (;;) {
        DrawMenu();
        const int activated = ReadMenuKey();
        WrapMenuSelection(ExitGameItem);
        if (picturesWidth != profile.screenWidth) {
            FreeMenuPictures();
            LoadMenuPictures();
        }
        if (activated != 1) {
            continue;
        }
        switch (settings.menuSelection) {
        case ReturnToGameItem:
            std::puts("Menu: Return to Game");
            ReturnToPlay(SavedGameOk);
            return;
        case NewGameItem:
            std::puts("Menu: New Game");
            NewGame();
            ReturnToPlay(SavedGameOk);
            return;
        case SaveGameItem:
            std::printf("Menu: Save Game: ");
            ReturnToPlay(SaveGame());
            return;
        case LoadGameItem:
            std::printf("Menu: Load Game: ");
            ReturnToPlay(LoadGame());
            return;
        case ConfigItem:
            std::puts("Menu: Config");
            RunSettings();
            // The settings screen may have switched the picture directory.
            FreeMenuPictures();
            LoadMenuPictures();
            break;
        default:
            std::puts("Menu: Exit Game");
            FreeMenuPictures();
            QuitGame();
        }
    }
}
