// The game where SDL_mixer's library cannot be loaded: this test program is built with a
// library name that exists nowhere. The game starts, shows its title, plays and ends as it
// always does, with the same lines on standard output; standard error tells that it plays
// without sound and why.
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "tests/support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(NoMixerLibrary, TheGameStartsPlaysAndEndsAsAlways) {
    const fs::path start =
        fs::temp_directory_path() / ("tovrik-no-mixer-" + std::to_string(getpid()));
    fs::remove_all(start);
    fs::create_directories(start);
    fs::copy(TOVRIK_PICTURES, start / "img", fs::copy_options::recursive);
    const fs::path previous = fs::current_path();
    fs::current_path(start);
    // A sound system that starts: what is missing is the mixer alone.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EXIT(
        {
            std::freopen((start / "stdout.txt").c_str(), "w", stdout);
            std::freopen((start / "stderr.txt").c_str(), "w", stderr);
            std::thread(PlayTitleThenExit, false).detach();
            RunTovrik(1);
        },
        testing::ExitedWithCode(0), "");
    fs::current_path(previous);
    EXPECT_EQ(ReadFile(start / "stdout.txt"), "Start Tovrik 1.0.0...\nMenu: Exit Game\n");
    const std::string errors = ReadFile(start / "stderr.txt");
    EXPECT_NE(errors.find("Tovrik: playing without sound: " TOVRIK_MIXER_SONAME), std::string::npos)
        << errors;
    fs::remove_all(start);
}

} // namespace
