// Start-up: the layout chosen by the command line, the first lines on standard output, the
// exit status of Exit Game, and a clear message with status 1 when the window cannot be shown.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "tests/support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Plays the title and the first menu from another thread once the game waits for them: Return
// at the title, then Up and Return in the menu, which is Exit Game.
void PlayTitleThenExit() {
    while (screen == nullptr) {
        SDL_Delay(5);
    }
    SDL_Delay(50);
    QueueKeys({SDLK_RETURN});
    while (settings.menuSelection != 1) {
        SDL_Delay(5);
    }
    SDL_Delay(50);
    std::printf("window %dx%d\n", screen->w, screen->h);
    QueueKeys({SDLK_UP, SDLK_RETURN});
}

using StartUpTest = GameFixture;

TEST_P(StartUpTest, CommandLineChoosesTheLayoutAndExitGameEndsWithStatusZero) {
    const int argumentCount = GetParam();
    const std::string expectedWindow = argumentCount == 2 ? "800x600" : "320x240";
    const fs::path output = start / "stdout.txt";
    // The game starts SDL itself in the child. SDL's timer thread, started by the fixture, must
    // not run in the parent at the fork: a lock it holds then (one of the memory allocator's,
    // under the sanitizers) would stay locked in the child for ever.
    SDL_Quit();
    // Start-up puts the menu's arrow on item 1 once Return has left the title; the player
    // thread waits for that before it presses the menu's keys, so it must not be 1 already.
    settings.menuSelection = 0;
    EXPECT_EXIT(
        {
            std::freopen(output.c_str(), "w", stdout);
            std::thread(PlayTitleThenExit).detach();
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

// Runs the built game in `directory` with the given environment settings, and returns its exit
// status; its standard error goes to `error`.
int RunGame(const fs::path& directory, const std::string& environment, std::string& error) {
    const fs::path errorFile = directory / "stderr.txt";
    const std::string command = "cd '" + directory.string() + "' && env " + environment + " '" +
                                TOVRIK_BINARY + "' </dev/null >/dev/null 2>'" + errorFile.string() +
                                "'";
    const int status = std::system(command.c_str());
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
        {"no display", true, nullptr, "-u DISPLAY -u SDL_VIDEODRIVER -u WAYLAND_DISPLAY",
         "no display to show the window"},
    };
    for (const auto& c : cases) {
        fs::remove_all(directory / "img");
        if (c.pictures) {
            fs::copy(TOVRIK_PICTURES, directory / "img", fs::copy_options::recursive);
        }
        if (c.removed != nullptr) {
            fs::remove(directory / c.removed);
        }
        std::string error;
        EXPECT_EQ(RunGame(directory, c.environment, error), 1) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("current directory: " + directory.string() + ")"), std::string::npos)
            << c.name << ": " << error;
    }
}

TEST_F(GameProcess, ProgressLinesArriveAtOnceThroughAPipe) {
    fs::copy(TOVRIK_PICTURES, directory / "img", fs::copy_options::recursive);
    // The game waits at the title for ever; the banner must reach the pipe while it waits, not
    // when the process ends (here: killed after three seconds, which flushes nothing).
    const std::string command = "cd '" + directory.string() +
                                "' && SDL_VIDEODRIVER=dummy timeout 3 '" + TOVRIK_BINARY +
                                "' 2>/dev/null </dev/null";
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
