// The run's settings: game mode, full screen and the highlighted menu item.
#pragma once

// Who plays Black.
enum GameMode { SinglePlayer = 1, MultiPlayer = 2 };

// Run-time settings; never stored, every run starts from start-up's values. The resolution
// setting is the active display profile's `screenWidth` (app/display_profile.h): there is no
// second copy of it here.
struct Settings {
    int gameMode;      // SinglePlayer or MultiPlayer once start-up has finished
    int fullscreen;    // 0 windowed, 1 full screen
    int menuSelection; // highlighted item of the open menu, 1..6 or 1..4
};

extern Settings settings;
