// The two screen layouts: every pixel position the game draws at, shared with the artwork tool.
#pragma once

// Pairs are the top-left corners at which a picture is drawn at its own size.
struct Position {
    int x;
    int y;
};

// One resolution's layout. Arrays are indexed from 1 like the menu items they belong to;
// element 0 is unused.
struct DisplayProfile {
    const char* pictureDirectory;
    int screenWidth;
    int screenHeight;
    int videoDepth;
    int fontPointSize;
    int boardLeft;
    int boardTop;
    int squareSize;
    int statusLeft;
    int statusTop;
    int statusWidth;
    int statusHeight;
    int progressBarLeft;
    int progressBarTop;
    int progressBarHeight;
    int progressStep;
    Position menuArrowPos[7];
    Position settingsArrowPos[5];
    Position settingsLabelPos[5];
    Position settingsValuePos[4];
};

inline constexpr DisplayProfile smallProfile = {
    "img/320x240/",
    320,
    240,
    16,
    16,
    110,
    10,
    25,
    0,
    220,
    320,
    20,
    61,
    190,
    32,
    3,
    {{0, 0}, {70, 122}, {70, 138}, {70, 154}, {70, 169}, {70, 186}, {70, 202}},
    {{0, 0}, {50, 50}, {50, 70}, {50, 90}, {50, 190}},
    {{0, 0}, {90, 61}, {90, 81}, {90, 101}, {90, 200}},
    {{0, 0}, {150, 61}, {180, 81}, {180, 101}},
};

inline constexpr DisplayProfile largeProfile = {
    "img/800x600/",
    800,
    600,
    16,
    16,
    200,
    100,
    50,
    0,
    575,
    800,
    20,
    152,
    475,
    80,
    7,
    {{0, 0}, {240, 325}, {240, 358}, {240, 385}, {240, 410}, {240, 440}, {240, 495}},
    {{0, 0}, {125, 130}, {125, 160}, {125, 190}, {125, 500}},
    {{0, 0}, {160, 135}, {160, 165}, {160, 195}, {160, 505}},
    {{0, 0}, {480, 135}, {480, 160}, {480, 190}},
};
