// The game menu and the settings screen driven by injected key presses under the dummy video
// driver: wrap-around, standard-output lines, the items' actions and what is drawn.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "menus/game_menu.h"
#include "menus/settings_screen.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"

// The full-screen switch as the video driver answers it; the dummy driver itself accepts every
// switch, so the test decides.
int toggleResult = 0;
extern "C" int SDL_WM_ToggleFullScreen(SDL_Surface*) {
    return toggleResult;
}

// Video modes as the driver answers them: when `refuseFullScreen` is set, a full-screen mode
// cannot be opened, and no mode of the width `refusedWidth`; everything else goes to SDL.
// The widths of the modes asked for are kept in `videoModesAsked`.
bool refuseFullScreen = false;
int refusedWidth = 0;
std::vector<int> videoModesAsked;
extern "C" SDL_Surface* SDL_SetVideoMode(int width, int height, int depth, Uint32 flags) {
    using SetVideoMode = SDL_Surface* (*)(int, int, int, Uint32);
    static auto real = reinterpret_cast<SetVideoMode>(dlsym(RTLD_NEXT, "SDL_SetVideoMode"));
    videoModesAsked.push_back(width);
    if (refuseFullScreen && (flags & SDL_FULLSCREEN) != 0) {
        SDL_SetError("full screen refused by the test");
        return nullptr;
    }
    if (width == refusedWidth) {
        SDL_SetError("video mode refused by the test");
        return nullptr;
    }
    return real(width, height, depth, flags);
}

namespace {

TEST(WrapMenuSelection, BringsEveryValueBackWithoutModulo) {
    const struct {
        int selection, items, expected;
    } cases[] = {{0, 6, 6}, {-1, 6, 6}, {-7, 6, 6}, {7, 6, 1}, {9, 6, 1}, {13, 6, 1},
                 {3, 6, 3}, {6, 6, 6},  {0, 4, 4},  {5, 4, 1}, {4, 4, 4}};
    for (const auto& c : cases) {
        settings.menuSelection = c.selection;
        WrapMenuSelection(c.items);
        EXPECT_EQ(settings.menuSelection, c.expected) << c.selection << " of " << c.items;
    }
}

class MenuTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenLayout(GetParam());
    }
    // Runs the game menu on the queued keys and returns what it wrote.
    std::string RunMenu(std::initializer_list<SDLKey> keys) {
        QueueKeys(keys);
        testing::internal::CaptureStdout();
        RunGameMenu();
        return testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        FreeSnapshots();
        GameFixture::TearDown();
    }
};

std::string SavedFile(const std::filesystem::path& start) {
    std::ifstream in(start / "tovrik.sav", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_P(MenuTest, ReturnToGameDrawsTheBoard) {
    gameState.board[2][1] = Empty;
    EXPECT_EQ(RunMenu({SDLK_RETURN}), "Menu: Return to Game\n");
    EXPECT_EQ(settings.menuSelection, 1);
    EXPECT_TRUE(
        ScreenShows({"black.png"}, profile.boardLeft + profile.squareSize, profile.boardTop));
    EXPECT_TRUE(ScreenShows({"white.png", "cursor.png"}, profile.boardLeft, profile.boardTop));
}

TEST_P(MenuTest, ArrowWrapsAroundBothEndsWithoutModulo) {
    // Three Ups together from item 2 end on item 6 (not 5); three Downs from there end on 1.
    settings.menuSelection = 2;
    PressLater({{SDLK_UP, SDLK_UP, SDLK_UP}, {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}});
    gameState.board[2][1] = Empty;
    testing::internal::CaptureStdout();
    RunGameMenu();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Return to Game\n");
    EXPECT_EQ(settings.menuSelection, 1);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(ArrowAt(snapshots[1], snapshots[0], profile.menuArrowPos[6]));
}

TEST_P(MenuTest, NewGameResetsTheGameAndStaysHighlighted) {
    settings.menuSelection = 2;
    gameState.board[2][1] = Empty;
    gameState.turn = Black;
    EXPECT_EQ(RunMenu({SDLK_RETURN}), "Menu: New Game\n");
    EXPECT_EQ(gameState.board[2][1], WhiteMan);
    EXPECT_EQ(gameState.turn, 1);
    EXPECT_EQ(settings.menuSelection, 2);
}

TEST_P(MenuTest, SaveAndLoadThroughTheMenu) {
    settings.menuSelection = 3;
    EXPECT_EQ(RunMenu({SDLK_RETURN}), "Menu: Save Game: OK!\n");
    EXPECT_EQ(SavedFile(start).size(), 79u);
    gameState.board[2][1] = Empty;
    gameState.turn = Black;
    EXPECT_EQ(RunMenu({SDLK_DOWN, SDLK_RETURN}), "Menu: Load Game: OK!\n");
    EXPECT_EQ(gameState.board[2][1], WhiteMan);
    EXPECT_EQ(gameState.turn, 1);
    EXPECT_EQ(settings.menuSelection, 4);
}

TEST_P(MenuTest, AFailedLoadIsToldInTheStatusLine) {
    settings.menuSelection = 4;
    gameState.board[2][1] = Empty;
    const GameState before = gameState;
    EXPECT_EQ(RunMenu({SDLK_RETURN}), "Menu: Load Game: Failed!\n");
    EXPECT_EQ(std::memcmp(&before, &gameState, sizeof before), 0);
    EXPECT_GT(BrightPixels(0, profile.statusTop, profile.statusWidth, profile.statusHeight), 20);
}

// The start directory of a death test's child, which leaves through Exit Game without the
// fixture's TearDown.
std::filesystem::path childStart;

void RemoveChildStart() {
    std::error_code ignored;
    std::filesystem::remove_all(childStart, ignored);
}

TEST_P(MenuTest, ExitGameEndsTheProcessWithStatusZero) {
    settings.menuSelection = 1;
    // The child starts afresh; it has a start directory of its own.
    StartDeathTestChildrenAfresh();
    EXPECT_EXIT(
        {
            childStart = start;
            std::atexit(RemoveChildStart);
            QueueKeys({SDLK_UP, SDLK_RETURN});
            RunGameMenu();
        },
        testing::ExitedWithCode(0), "");
}

TEST_P(MenuTest, SettingsSwitchModeAndComeBackToConfig) {
    settings.menuSelection = 5;
    // Config; Mode; Mode again; Mode a third time; Up (wraps to Exit); Exit; then back to the
    // game from Config by wrapping down past Exit Game.
    const std::string output = RunMenu({SDLK_RETURN, SDLK_RETURN, SDLK_SPACE, SDLK_RETURN, SDLK_UP,
                                        SDLK_RETURN, SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    EXPECT_EQ(output, "Menu: Config\n"
                      "Conf: Switch Mode to Multiplayer\n"
                      "Conf: Switch Mode to Singleplayer\n"
                      "Conf: Switch Mode to Multiplayer\n"
                      "Conf: Exit\n"
                      "Menu: Return to Game\n");
    EXPECT_EQ(settings.gameMode, MultiPlayer);
    EXPECT_EQ(settings.menuSelection, 1);
}

TEST_P(MenuTest, MenuDrawsItsArrowAtTheHighlightedItem) {
    settings.menuSelection = 1;
    PressLater({{SDLK_DOWN, SDLK_DOWN}, {SDLK_UP, SDLK_UP, SDLK_RETURN}});
    testing::internal::CaptureStdout();
    RunGameMenu();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Return to Game\n");
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(ArrowAt(snapshots[0], snapshots[1], profile.menuArrowPos[1]));
    EXPECT_TRUE(ArrowAt(snapshots[1], snapshots[0], profile.menuArrowPos[3]));
}

TEST_P(MenuTest, SettingsShowTheCurrentValuesAndTheArrow) {
    settings.gameMode = MultiPlayer;
    settings.menuSelection = 5;
    PressLater({{SDLK_DOWN, SDLK_DOWN}, {SDLK_UP, SDLK_UP, SDLK_RETURN}, {SDLK_UP, SDLK_RETURN}});
    testing::internal::CaptureStdout();
    RunSettings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Conf: Switch Mode to Singleplayer\nConf: Exit\n");
    EXPECT_EQ(settings.menuSelection, 5);
    ASSERT_EQ(snapshots.size(), 3u);
    const char* resolution = GetParam() == 800 ? "800x600.png" : "320x240.png";
    const DisplayProfile& p = profile;
    EXPECT_TRUE(SurfaceShows(snapshots[0], {"multiplayer.png"}, p.settingsValuePos[1].x,
                             p.settingsValuePos[1].y));
    EXPECT_TRUE(
        SurfaceShows(snapshots[0], {resolution}, p.settingsValuePos[2].x, p.settingsValuePos[2].y));
    EXPECT_TRUE(
        SurfaceShows(snapshots[0], {"off.png"}, p.settingsValuePos[3].x, p.settingsValuePos[3].y));
    EXPECT_TRUE(SurfaceShows(snapshots[2], {"singleplayer.png"}, p.settingsValuePos[1].x,
                             p.settingsValuePos[1].y));
    EXPECT_TRUE(ArrowAt(snapshots[0], snapshots[1], p.settingsArrowPos[1]));
    EXPECT_TRUE(ArrowAt(snapshots[1], snapshots[0], p.settingsArrowPos[3]));
    // Leaving draws the game menu's picture.
    EXPECT_TRUE(ScreenShows({"menu.png"}, 0, 0));
}

TEST_P(MenuTest, ResolutionSwitchesTheProfileAndKeepsConfigForTheMenu) {
    const int other = GetParam() == 320 ? 800 : 320;
    const std::string line = other == 800 ? "800 * 600" : "320 * 240";
    settings.menuSelection = 5;
    const std::string output = RunMenu({SDLK_RETURN, SDLK_DOWN, SDLK_RETURN, SDLK_UP, SDLK_RETURN,
                                        SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_RETURN});
    EXPECT_EQ(output, "Menu: Config\n"
                      "Conf: Switch Resolution to " +
                          line +
                          "\n"
                          "Conf: Exit\n"
                          "Menu: Return to Game\n");
    EXPECT_EQ(profile.screenWidth, other);
    EXPECT_EQ(screen->w, other);
    const DisplayProfile& expected = other == 800 ? largeProfile : smallProfile;
    EXPECT_EQ(profile.boardLeft, expected.boardLeft);
    EXPECT_EQ(profile.menuArrowPos[5].y, expected.menuArrowPos[5].y);
    EXPECT_TRUE(std::filesystem::equivalent(".", start / expected.pictureDirectory));
    // The board came back in the new layout, from the new pictures.
    EXPECT_TRUE(
        ScreenShows({"unit_1.png"}, profile.boardLeft + profile.squareSize, profile.boardTop));
}

TEST_P(MenuTest, FullScreenChangesOnlyWhenTheToggleSucceeds) {
    const struct {
        int toggleResult;
        int fullscreenBefore;
        const char* line;
        int fullscreenAfter;
        const char* value;
    } cases[] = {
        {0, 0, "Conf: Switch Fullscreen On\n", 0, "off.png"},
        {1, 0, "Conf: Switch Fullscreen On\n", 1, "on.png"},
        {1, 1, "Conf: Switch Fullscreen Off\n", 0, "off.png"},
        {0, 1, "Conf: Switch Fullscreen Off\n", 1, "on.png"},
    };
    for (const auto& c : cases) {
        toggleResult = c.toggleResult;
        settings.fullscreen = c.fullscreenBefore;
        PressLater({{SDLK_DOWN, SDLK_DOWN, SDLK_RETURN}, {SDLK_DOWN, SDLK_RETURN}});
        testing::internal::CaptureStdout();
        RunSettings();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.line) + "Conf: Exit\n");
        EXPECT_EQ(settings.fullscreen, c.fullscreenAfter);
        ASSERT_EQ(snapshots.size(), 2u);
        EXPECT_TRUE(SurfaceShows(snapshots[1], {c.value}, profile.settingsValuePos[3].x,
                                 profile.settingsValuePos[3].y));
        FreeSnapshots();
    }
}

TEST_P(MenuTest, FullScreenSurvivesAResolutionSwitchOrIsSwitchedOffWithIt) {
    for (bool refused : {false, true}) {
        refuseFullScreen = refused;
        settings.fullscreen = 1;
        const int width = profile.screenWidth;
        QueueKeys({SDLK_DOWN, SDLK_RETURN});
        PressLater({{SDLK_UP, SDLK_RETURN}});
        testing::internal::CaptureStdout();
        RunSettings();
        testing::internal::GetCapturedStdout();
        EXPECT_NE(profile.screenWidth, width);
        EXPECT_EQ(settings.fullscreen, refused ? 0 : 1);
        EXPECT_EQ((screen->flags & SDL_FULLSCREEN) != 0, !refused);
        FreeSnapshots();
    }
    refuseFullScreen = false;
}

// Ways to make a switch to the other layout fail, each set up in the start directory.
struct SwitchFault {
    const char* name;
    void (*arrange)(const std::filesystem::path& start, const DisplayProfile& other);
    const char* message;
    bool asksForTheMode; // whether the switch gets as far as asking for the other video mode
};

const SwitchFault switchFaults[] = {
    {"its picture directory is missing",
     [](const std::filesystem::path& start, const DisplayProfile& other) {
         std::filesystem::rename(start / other.pictureDirectory, start / "img/elsewhere");
     },
     "couldn't enter the picture directory", false},
    {"its font is missing",
     [](const std::filesystem::path& start, const DisplayProfile& other) {
         std::filesystem::remove(start / other.pictureDirectory / "font.ttf");
     },
     "couldn't open the font", false},
    {"its video mode is refused",
     [](const std::filesystem::path&, const DisplayProfile& other) {
         refusedWidth = other.screenWidth;
     },
     "couldn't open the video mode", true},
};

TEST_P(MenuTest, AFailedResolutionSwitchKeepsTheGameInItsLayout) {
    const int width = GetParam();
    const DisplayProfile& active = width == 320 ? smallProfile : largeProfile;
    const DisplayProfile& other = width == 320 ? largeProfile : smallProfile;
    for (const SwitchFault& fault : switchFaults) {
        fault.arrange(start, other);
        videoModesAsked.clear();
        QueueKeys({SDLK_DOWN, SDLK_RETURN, SDLK_UP, SDLK_RETURN});
        testing::internal::CaptureStdout();
        RunSettings();
        const std::string output = testing::internal::GetCapturedStdout();
        refusedWidth = 0;
        EXPECT_NE(output.find(std::string("Conf: Resolution not switched: ") + fault.message),
                  std::string::npos)
            << fault.name << ": " << output;
        EXPECT_EQ(profile.screenWidth, width) << fault.name;
        ASSERT_NE(screen, nullptr) << fault.name;
        EXPECT_EQ(screen->w, width) << fault.name;
        // A refused video mode is followed by reopening the mode of the layout kept.
        const std::vector<int> modes =
            fault.asksForTheMode ? std::vector<int>{other.screenWidth, width} : std::vector<int>{};
        EXPECT_EQ(videoModesAsked, modes) << fault.name;
        EXPECT_TRUE(std::filesystem::equivalent(".", start / active.pictureDirectory))
            << fault.name;
        // The screen was drawn again, on the video surface of the layout kept.
        EXPECT_TRUE(ScreenShows({"menu.png"}, 0, 0)) << fault.name;
        std::filesystem::remove_all(start / "img");
        std::filesystem::copy(TOVRIK_PICTURES, start / "img",
                              std::filesystem::copy_options::recursive);
    }
}

// A failed switch after which the game cannot find its own picture directory again (here it
// was moved away while the game ran) would play on without a picture and save two levels
// above the start directory: the game ends with one line on standard error and status 1.
TEST_P(MenuTest, AFailedSwitchWithNoWayBackEndsTheGame) {
    const int width = GetParam();
    const DisplayProfile& active = width == 320 ? smallProfile : largeProfile;
    const DisplayProfile& other = width == 320 ? largeProfile : smallProfile;
    StartDeathTestChildrenAfresh();
    for (const SwitchFault& fault : switchFaults) {
        EXPECT_EXIT(
            {
                childStart = start;
                std::atexit(RemoveChildStart);
                fault.arrange(start, other);
                std::filesystem::rename(start / active.pictureDirectory, start / "img/moved");
                // Without the end of the game, the settings screen would be left by Exit.
                QueueKeys({SDLK_DOWN, SDLK_RETURN, SDLK_UP, SDLK_RETURN});
                std::freopen("/dev/null", "w", stdout);
                RunSettings();
            },
            testing::ExitedWithCode(1),
            // One line; in the sanitizer build LeakSanitizer may add its list of the system
            // libraries' suppressed leaks after it.
            std::string("^Tovrik: [^\n]*; couldn't go back to \"") + active.pictureDirectory +
                "\" \\(current directory: [^\n]*\\)\n(-+\nSuppressions used:.*)?$")
            << fault.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, MenuTest, testing::Values(320, 800));

} // namespace
