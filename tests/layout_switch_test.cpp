// A resolution switch made while the game waits for a key, as a browser page's layout links
// make it: the switch happens inside a keyboard reader's wait and arrives as a change of size.
// Wherever the game waits (the title, play, the game menu, the settings screen) it then shows
// the same screen again in the new layout, and standard output has the settings screen's line.
#include <dlfcn.h>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "menus/game_menu.h"
#include "menus/settings_screen.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"
#include "view/board_view.h"
#include "view/keyboard.h"

namespace {

// Batches of keys. The first one comes with the switch and its change of size, when a reader
// first finds the queue empty; each later one when a reader has found the queue empty twice
// since the batch before (it has taken that batch, drawn what it does and waits), after a
// copy of the screen is kept.
std::vector<std::vector<SDLKey>> batches;
bool switchFirst = false;
int emptyPolls = 0;
std::vector<SDL_Surface*> shots;

} // namespace

extern "C" int SDL_PollEvent(SDL_Event* event) {
    using PollEvent = int (*)(SDL_Event*);
    static const auto real = reinterpret_cast<PollEvent>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    const int result = real(event);
    if (result != 0 || batches.empty() || (!switchFirst && ++emptyPolls < 2)) {
        return result;
    }
    emptyPolls = 0;
    if (switchFirst) {
        switchFirst = false;
        SwitchResolution();
        SDL_Event resize = {};
        resize.type = SDL_VIDEORESIZE;
        resize.resize.w = screen->w;
        resize.resize.h = screen->h;
        SDL_PushEvent(&resize);
    } else {
        shots.push_back(CopyRegion(screen, 0, 0, screen->w, screen->h));
    }
    for (SDLKey key : batches.front()) {
        PushKeyPress(key);
    }
    batches.erase(batches.begin());
    return real(event);
}

namespace {

class LayoutSwitchTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenLayout(GetParam());
        other = GetParam() == 320 ? 800 : 320;
        line = std::string("Conf: Switch Resolution to ") +
               (other == 800 ? "800 * 600" : "320 * 240") + "\n";
        NewGame();
    }
    void TearDown() override {
        for (SDL_Surface* shot : shots) {
            SDL_FreeSurface(shot);
        }
        shots.clear();
        batches.clear();
        GameFixture::TearDown();
    }
    // Runs `wait` with the switch at its first wait and then the batches; returns what it wrote.
    std::string SwitchWhile(const std::function<void()>& wait,
                            std::vector<std::vector<SDLKey>> keys) {
        batches = std::move(keys);
        switchFirst = true;
        testing::internal::CaptureStdout();
        wait();
        return testing::internal::GetCapturedStdout();
    }

    int other = 0;
    std::string line;
};

TEST_P(LayoutSwitchTest, TheTitleShowsItselfInTheNewLayout) {
    EXPECT_EQ(SwitchWhile(WaitForReturn, {{}, {SDLK_RETURN}}), line);
    EXPECT_EQ(screen->w, other);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_EQ(shots[0]->w, other);
    EXPECT_TRUE(SurfaceShows(shots[0], {"title.png"}, 0, 0));
}

TEST_P(LayoutSwitchTest, PlayRedrawsTheWholeBoardAndReadsTheCommand) {
    char command = 0;
    EXPECT_EQ(SwitchWhile([&] { ReadCommand(&command); }, {{}, {SDLK_DOWN}}), line);
    EXPECT_EQ(command, CursorDown);
    EXPECT_EQ(profile.screenWidth, other);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(SurfaceShows(shots[0], {"black.png", "unit_1.png"},
                             profile.boardLeft + profile.squareSize, profile.boardTop));
    EXPECT_TRUE(
        SurfaceShows(shots[0], {"white.png", "cursor.png"}, profile.boardLeft, profile.boardTop));
}

TEST_P(LayoutSwitchTest, TheGameMenuDrawsItselfFromTheNewPictures) {
    settings.menuSelection = 2;
    const std::string output = SwitchWhile(RunGameMenu, {{}, {SDLK_UP, SDLK_RETURN}});
    EXPECT_EQ(output, line + "Menu: Return to Game\n");
    ASSERT_EQ(shots.size(), 1u);
    SDL_Surface* menu = Composed({"menu.png"});
    EXPECT_EQ(shots[0]->w, other);
    EXPECT_TRUE(ArrowAt(shots[0], menu, profile.menuArrowPos[2]));
    SDL_FreeSurface(menu);
}

TEST_P(LayoutSwitchTest, TheSettingsScreenStartsOverAndGivesConfigBack) {
    settings.menuSelection = 5;
    const std::string output =
        SwitchWhile(RunSettings, {{SDLK_DOWN}, {SDLK_UP, SDLK_UP, SDLK_RETURN}});
    EXPECT_EQ(output, line + "Conf: Exit\n");
    EXPECT_EQ(settings.menuSelection, 5);
    ASSERT_EQ(shots.size(), 1u);
    // Down was pressed with the change of size: the screen started over on Mode.
    const DisplayProfile& p = profile;
    SDL_Surface* config = Composed({"config.png"});
    EXPECT_TRUE(ArrowAt(shots[0], config, p.settingsArrowPos[1]));
    SDL_FreeSurface(config);
    EXPECT_TRUE(SurfaceShows(shots[0], {other == 800 ? "800x600.png" : "320x240.png"},
                             p.settingsValuePos[2].x, p.settingsValuePos[2].y));
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LayoutSwitchTest, testing::Values(320, 800));

} // namespace
