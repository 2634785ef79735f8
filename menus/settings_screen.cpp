// The settings screen: game mode, resolution and full screen, changed at once and kept for
// the rest of the run.
//
// It borrows `menuSelection` from the game menu and gives it back on Exit. A resolution
// switch starts the screen over with the other profile's pictures and positions, also one
// made while the screen waited for a key (the page's layout links in a browser).
#include "menus/settings_screen.h"

#include <cstdio>
#include <unistd.h>

#include "app/display_profile.h"
#include "app/platform.h"
#include "app/settings.h"
#include "app/startup.h"
#include "view/describer.h"
#include "menus/game_menu.h"
#include "view/keyboard.h"
#include "view/pictures.h"

static const char* const labelPictures[] = {nullptr, "mode.png", "resolution.png", "fullscreen.png",
                                            "exit.png"};

static SDL_Surface* configPicture;
static SDL_Surface* arrowPicture;
// The width of the profile whose pictures are loaded.
static int picturesWidth;

// The background with the four labels drawn into it once.
static void LoadSettingsPictures() {
    picturesWidth = profile.screenWidth;
    arrowPicture = LoadPicture("arrow.png");
    configPicture = LoadPicture("config.png");
    for (int item = ModeItem; item <= SettingsExitItem; ++item) {
        SDL_Surface* label = LoadPicture(labelPictures[item]);
        const Position& at = profile.settingsLabelPos[item];
        DrawPicture(label, configPicture, at.x, at.y);
        FreePicture(label);
    }
}

static void FreeSettingsPictures() {
    FreePicture(configPicture);
    FreePicture(arrowPicture);
}

static void DrawValue(const char* name, int item) {
    SDL_Surface* value = LoadPicture(name);
    const Position& at = profile.settingsValuePos[item];
    DrawPicture(value, screen, at.x, at.y);
    FreePicture(value);
    PresentScreen();
}

// Full screen is shown as it is: the player may also have left it by other means.
static void DrawSettings() {
    settings.fullscreen = ShowsFullScreen(settings.fullscreen);
    const Position& arrow = profile.settingsArrowPos[settings.menuSelection];
    DrawPicture(configPicture, screen, 0, 0);
    DrawPicture(arrowPicture, screen, arrow.x, arrow.y);
    DrawValue(settings.gameMode == SinglePlayer ? "singleplayer.png" : "multiplayer.png", ModeItem);
    DrawValue(profile.screenWidth == 800 ? "800x600.png" : "320x240.png", ResolutionItem);
    DrawValue(settings.fullscreen == 1 ? "on.png" : "off.png", FullscreenItem);
    DescribeSettings(profile.screenWidth);
}

static void SwitchMode() {
    std::printf("Conf: Switch Mode to ");
    if (settings.gameMode == SinglePlayer) {
        settings.gameMode = MultiPlayer;
        std::puts("Multiplayer");
    } else {
        settings.gameMode = SinglePlayer;
        std::puts("Singleplayer");
    }
}

// A switch that fails keeps the game in the profile it had; a failure that leaves no screen,
// or no way back into the picture directory, ends the game with a message rather than
// drawing on nothing or playing on without its pictures.
void SwitchResolution() {
    std::printf("Conf: Switch Resolution to ");
    std::puts(profile.screenWidth == 320 ? "800 * 600" : "320 * 240");
    if (chdir("../../") != 0) {
        std::printf("Conf: Resolution not switched: couldn't leave \"%s\"\n",
                    profile.pictureDirectory);
        return;
    }
    const int switched = ApplyDisplayProfile();
    if (switched != 1) {
        std::printf("Conf: Resolution not switched: %s\n", DisplayProfileProblem());
        if (switched < 0) {
            AbortGame(DisplayProfileProblem());
        }
    }
}

// The word tells which way the switch was asked for; the setting changes only when the
// video driver made the switch.
static void SwitchFullscreen() {
    std::printf("Conf: Switch Fullscreen ");
    std::puts(settings.fullscreen == 0 ? "On" : "Off");
    if (SDL_WM_ToggleFullScreen(screen) == 1) {
        settings.fullscreen = settings.fullscreen == 0 ? 1 : 0;
    }
}

static void LeaveSettings(int gameMenuSelection) {
    std::puts("Conf: Exit");
    settings.menuSelection = gameMenuSelection;
    SDL_Surface* menu = LoadPicture("menu.png");
    DrawPicture(menu, screen, 0, 0);
    PresentScreen();
    FreeSettingsPictures();
    FreePicture(menu);
}

void RunSettings() {
    const int gameMenuSelection = settings.menuSelection;
    settings.menuSelection = ModeItem;
    LoadSettingsPictures();
    for (;;) {
        DrawSettings();
        const int activated = ReadMenuKey();
        WrapMenuSelection(SettingsExitItem);
        if (picturesWidth != profile.screenWidth) {
            FreeSettingsPictures();
            settings.menuSelection = ModeItem;
            LoadSettingsPictures();
            continue;
        }
        if (activated != 1) {
            continue;
        }
        switch (settings.menuSelection) {
        case ModeItem:
            SwitchMode();
            break;
        case ResolutionItem:
            SwitchResolution();
            FreeSettingsPictures();
            settings.menuSelection = ModeItem;
            LoadSettingsPictures();
            break;
        case FullscreenItem:
            SwitchFullscreen();
            break;
        default:
            LeaveSettings(gameMenuSelection);
            return;
        }
    }
}
