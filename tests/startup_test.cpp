// Start-up: the layout chosen by the command line, the first lines on standard output, the
// exit status of Exit Game, and a clear message with status 1 when the window cannot be shown.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

using StartUpTest = GameFixture;

TEST_P(StartUpTest, CommandLineChoosesTheLayoutAndExitGameEndsWithStatusZero) {
    const int argumentCount = GetParam();
    const std::string expectedWindow = argumentCount == 2 ? "800x600" : "320x240";
    const fs::path output = start / "stdout.txt";
    // The game starts SDL itself in the child. SDL's timer thread, started by the fixture, must
    // not run in the parent at the fork: a lock it holds then (one of the memory allocator's,
    // under the sanitizers) would stay locked in the child for ever.
    SDL_Quit();
    EXPECT_EXIT(
        {
            std::freopen(output.c_str(), "w", stdout);
            // As in a new process: the fixture's settings and game would end the waits above
            // before the game got there.
            settings = Settings{};
            gameState = GameState{};
            screen = nullptr;
            std::thread(PlayTitleThenExit, true).detach();
            RunTovrik(argumentCount);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(output), "Start Tovrik 1.0.0...\n"
                                "window " +
                                    expectedWindow +
                                    "\n"
                                    "Menu: Exit Game\n");
}

INSTANTIATE_TEST_SUITE_P(ArgumentCounts, StartUpTest, testing::Values(1, 2, 3));

// Every value of both layouts, as the game's layout tables give them, in the active profile
// after the switch to it.
class LayoutTest : public GameFixture {};

// The array of one family of positions; each is indexed from 1.
const Position* Family(const DisplayProfile& layout, const std::string& name) {
    if (name == "menuArrowPos") {
        return layout.menuArrowPos;
    }
    if (name == "settingsArrowPos") {
        return layout.settingsArrowPos;
    }
    if (name == "settingsLabelPos") {
        return layout.settingsLabelPos;
    }
    return layout.settingsValuePos;
}

TEST_P(LayoutTest, EveryValueIsTheLayoutTablesValue) {
    const bool large = GetParam() == 800;
    OpenLayout(GetParam());
    EXPECT_STREQ(profile.pictureDirectory, large ? "img/800x600/" : "img/320x240/");
    const struct {
        const char* name;
        int DisplayProfile::*field;
        int small, large;
    } numbers[] = {
        {"screenWidth", &DisplayProfile::screenWidth, 320, 800},
        {"screenHeight", &DisplayProfile::screenHeight, 240, 600},
        {"videoDepth", &DisplayProfile::videoDepth, 16, 16},
        {"fontPointSize", &DisplayProfile::fontPointSize, 16, 16},
        {"boardLeft", &DisplayProfile::boardLeft, 110, 200},
        {"boardTop", &DisplayProfile::boardTop, 10, 100},
        {"squareSize", &DisplayProfile::squareSize, 25, 50},
        {"statusLeft", &DisplayProfile::statusLeft, 0, 0},
        {"statusTop", &DisplayProfile::statusTop, 220, 575},
        {"statusWidth", &DisplayProfile::statusWidth, 320, 800},
        {"statusHeight", &DisplayProfile::statusHeight, 20, 20},
        {"progressBarLeft", &DisplayProfile::progressBarLeft, 61, 152},
        {"progressBarTop", &DisplayProfile::progressBarTop, 190, 475},
        {"progressBarHeight", &DisplayProfile::progressBarHeight, 32, 80},
        {"progressStep", &DisplayProfile::progressStep, 3, 7},
    };
    for (const auto& n : numbers) {
        EXPECT_EQ(profile.*n.field, large ? n.large : n.small) << n.name;
    }
    const struct {
        const char* family;
        int item;
        Position small, large;
    } positions[] = {
        {"menuArrowPos", 1, {70, 122}, {240, 325}},
        {"menuArrowPos", 2, {70, 138}, {240, 358}},
        {"menuArrowPos", 3, {70, 154}, {240, 385}},
        {"menuArrowPos", 4, {70, 169}, {240, 410}},
        {"menuArrowPos", 5, {70, 186}, {240, 440}},
        {"menuArrowPos", 6, {70, 202}, {240, 495}},
        {"settingsArrowPos", 1, {50, 50}, {125, 130}},
        {"settingsArrowPos", 2, {50, 70}, {125, 160}},
        {"settingsArrowPos", 3, {50, 90}, {125, 190}},
        {"settingsArrowPos", 4, {50, 190}, {125, 500}},
        {"settingsLabelPos", 1, {90, 61}, {160, 135}},
        {"settingsLabelPos", 2, {90, 81}, {160, 165}},
        {"settingsLabelPos", 3, {90, 101}, {160, 195}},
        {"settingsLabelPos", 4, {90, 200}, {160, 505}},
        {"settingsValuePos", 1, {150, 61}, {480, 135}},
        {"settingsValuePos", 2, {180, 81}, {480, 160}},
        {"settingsValuePos", 3, {180, 101}, {480, 190}},
    };
    for (const auto& p : positions) {
        const Position at = Family(profile, p.family)[p.item];
        const Position expected = large ? p.large : p.small;
        EXPECT_EQ(at.x, expected.x) << p.family << "[" << p.item << "]";
        EXPECT_EQ(at.y, expected.y) << p.family << "[" << p.item << "]";
    }
    // The video mode that was opened.
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->w, large ? 800 : 320);
    EXPECT_EQ(screen->h, large ? 600 : 240);
    EXPECT_EQ(screen->format->BitsPerPixel, 16);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, LayoutTest, testing::Values(320, 800));

// The shell's command that runs the built game: in a cross build under the emulator that the
// build names (TOVRIK_EMULATOR, empty elsewhere), as the game is built for another processor.
std::string GameCommand() {
    const std::string emulator = TOVRIK_EMULATOR;
    return (emulator.empty() ? "" : emulator + " ") + "'" + TOVRIK_BINARY + "'";
}

// Runs the built game in `directory` with the given environment settings, and returns its exit
// status; its standard output goes to `output` and its standard error to `error`. A game that
// does not end within ten seconds is stopped and gives -1.
int RunGame(const fs::path& directory, const std::string& environment, std::string& output,
            std::string& error) {
    const fs::path outputFile = directory / "stdout.txt";
    const fs::path errorFile = directory / "stderr.txt";
    const std::string command = "cd '" + directory.string() + "' && timeout -s KILL 10 env " +
                                environment + " " + GameCommand() + " </dev/null >'" +
                                outputFile.string() + "' 2>'" + errorFile.string() + "'";
    const int status = std::system(command.c_str());
    output = ReadFile(outputFile);
    error = ReadFile(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GameProcess : public testing::Test {
  protected:
    void SetUp() override {
        directory = fs::temp_directory_path() / ("tovrik-start-" + std::to_string(getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
    }
    void TearDown() override { fs::remove_all(directory); }
    fs::path directory;
};

TEST_F(GameProcess, EachFailureIsToldWithTheDirectoryAndStatusOne) {
    const struct {
        const char* name;
        bool pictures;
        const char* removed;
        const char* environment;
        const char* message;
    } cases[] = {
        {"no picture directory", false, nullptr, "SDL_VIDEODRIVER=dummy",
         "couldn't enter the picture directory \"img/320x240/\""},
        {"no font", true, "img/320x240/font.ttf", "SDL_VIDEODRIVER=dummy",
         "couldn't open the font \"img/320x240/font.ttf\""},
        // Without a display SDL would fall back to a driver that shows no window, or that draws
        // the game as text on the terminal; the message carries SDL's own reason.
        {"no display", true, nullptr, "-u DISPLAY -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY",
         "no display to show the window (DISPLAY is not set): "},
        {"a display that is not there", true, nullptr,
         "-u SDL_VIDEODRIVER -u WAYLAND_DISPLAY DISPLAY=:9999",
         "no display to show the window (DISPLAY is :9999): "},
        {"a video driver named that does not start", true, nullptr,
         "SDL_VIDEODRIVER=tovrik-no-such-driver",
         "couldn't start the video system "
         "\"tovrik-no-such-driver\": "},
    };
    for (const auto& c : cases) {
        fs::remove_all(directory / "img");
        if (c.pictures) {
            fs::copy(TOVRIK_PICTURES, directory / "img", fs::copy_options::recursive);
        }
        if (c.removed != nullptr) {
            fs::remove(directory / c.removed);
        }
        std::string output;
        std::string error;
        EXPECT_EQ(RunGame(directory, c.environment, output, error), 1) << c.name;
        const size_t message = error.find(c.message);
        ASSERT_NE(message, std::string::npos) << c.name << ": " << error;
        // The messages that end in ": " go on with SDL's reason, before the current directory.
        const size_t reason = message + std::strlen(c.message);
        if (c.message[std::strlen(c.message) - 1] == ' ') {
            EXPECT_GT(error.find(" (current directory: ", reason), reason)
                << c.name << ": no reason given in " << error;
        }
        EXPECT_EQ(output, "") << c.name << ": standard output carries only progress lines";
        EXPECT_NE(error.find("current directory: " + directory.string() + ")"), std::string::npos)
            << c.name << ": " << error;
    }
}

// The SDL tests run on two libraries (see cmake/SdlLibraries.cmake); this one fails when a run
// is not on the library that it is labelled with, which would leave the other one untested.
TEST(SdlLibrary, IsTheOneTheRunIsLabelledWith) {
    const char* expected = std::getenv("TOVRIK_SDL_LIBRARY");
    if (expected == nullptr) {
        GTEST_SKIP() << "TOVRIK_SDL_LIBRARY names no library";
    }
    const SDL_version* linked = SDL_Linked_Version();
    const std::string version = std::to_string(linked->major) + "." +
                                std::to_string(linked->minor) + "." + std::to_string(linked->patch);
    if (std::string(expected) == "classic-sdl") {
        EXPECT_EQ(version, "1.2.15");
    } else {
        ASSERT_EQ(std::string(expected), "sdl12-compat");
        // sdl12-compat counts its releases from 1.2.50 on.
        EXPECT_EQ(linked->major * 100 + linked->minor, 102) << version;
        EXPECT_GE(linked->patch, 50) << version;
    }
}

TEST_F(GameProcess, ProgressLinesArriveAtOnceThroughAPipe) {
    fs::copy(TOVRIK_PICTURES, directory / "img", fs::copy_options::recursive);
    // The game waits at the title for ever; the banner must reach the pipe while it waits, not
    // when the process ends (here: killed after three seconds, which flushes nothing).
    const std::string command = "cd '" + directory.string() +
                                "' && SDL_VIDEODRIVER=dummy timeout 3 " + GameCommand() +
                                " 2>/dev/null </dev/null";
    const Uint32 started = SDL_GetTicks();
    std::FILE* game = popen(command.c_str(), "r");
    ASSERT_NE(game, nullptr);
    char line[128] = "";
    const bool got = std::fgets(line, sizeof line, game) != nullptr;
    const Uint32 elapsed = SDL_GetTicks() - started;
    pclose(game);
    EXPECT_TRUE(got);
    EXPECT_STREQ(line, "Start Tovrik 1.0.0...\n");
    EXPECT_LT(elapsed, 2500u);
}

} // namespace
