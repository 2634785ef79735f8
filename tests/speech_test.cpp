// The desktop game's speech: the whole game run with a stand-in for speech-dispatcher's client
// library that records what it was asked to say. Each message comes in order, after a cancel of
// the one before; without a speech service the game plays as before with one line on standard
// error; without a request for speech nothing is said.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "describer/describer.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"

namespace fs = std::filesystem;

namespace {

using SpeechTest = GameFixture;

fs::path record;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int SaidCount() {
    int count = 0;
    for (const std::string& line : Lines(ReadFile(record))) {
        count += line.rfind("say", 0) == 0 ? 1 : 0;
    }
    return count;
}

// Waits (at most 10 s) until the stand-in was asked to say `count` messages, then a little
// more, so that the game waits for the next key again.
void WaitUntilSaid(int count) {
    for (int waited = 0; SaidCount() < count && waited < 10000; waited += 5) {
        SDL_Delay(5);
    }
    SDL_Delay(50);
}

// Title, New Game from the menu, one cursor step, the menu again, Exit Game: each key only
// once the words of the screen before it were spoken.
void PlayWithSpeech() {
    while (screen == nullptr) {
        SDL_Delay(5);
    }
    WaitUntilSaid(1);
    QueueKeys({SDLK_RETURN});
    WaitUntilSaid(2);
    QueueKeys({SDLK_DOWN});
    WaitUntilSaid(3);
    QueueKeys({SDLK_RETURN});
    WaitUntilSaid(5);
    QueueKeys({SDLK_DOWN});
    WaitUntilSaid(6);
    QueueKeys({SDLK_ESCAPE});
    WaitUntilSaid(7);
    QueueKeys({SDLK_UP, SDLK_UP, SDLK_UP, SDLK_UP, SDLK_RETURN});
}

// Runs the game in a child process with `speech` as TOVRIK_SPEECH (unset for null) and
// `play` pressing its keys; returns its standard output and error.
void RunGame(const char* speech, void (*play)(), bool refuse, const fs::path& start,
             std::string& out, std::string& err) {
    const fs::path outFile = start / "stdout.txt", errFile = start / "stderr.txt";
    record = start / "speech.txt";
    // As in the start-up test: no SDL thread may run in the parent at the fork.
    SDL_Quit();
    EXPECT_EXIT(
        {
            std::freopen(outFile.c_str(), "w", stdout);
            std::freopen(errFile.c_str(), "w", stderr);
            if (speech != nullptr) {
                setenv("TOVRIK_SPEECH", speech, 1);
            } else {
                unsetenv("TOVRIK_SPEECH");
            }
            setenv("TOVRIK_SPEECH_RECORD", record.c_str(), 1);
            // A sound device that opens, so that standard error holds only what speech says.
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (refuse) {
                setenv("TOVRIK_SPEECH_STAND_IN_REFUSE", "1", 1);
            }
            settings = Settings{};
            gameState = GameState{};
            screen = nullptr;
            std::thread(play).detach();
            RunTovrik(1);
        },
        testing::ExitedWithCode(0), "");
    out = ReadFile(outFile);
    err = ReadFile(errFile);
}

TEST_P(SpeechTest, EveryScreenIsSaidInOrderEachAfterACancel) {
    std::string out, err;
    RunGame("1", PlayWithSpeech, false, start, out, err);
    EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: New Game\nMenu: Exit Game\n");
    EXPECT_EQ(err, "");
    std::vector<std::string> expected = {
        "open threaded tovrik",
        "cancel",
        "say Tovrik. Press Return to start.",
        "cancel",
        "say Game menu. Return to Game, 1 of 6",
        "cancel",
        "say New Game, 2 of 6",
        "cancel",
        "say Loading",
        "cancel",
        "say White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square",
        "cancel",
        "say a7, white man",
        "cancel",
        "say Game menu. New Game, 2 of 6",
    };
    std::vector<std::string> said = Lines(ReadFile(record));
    // The game may end before the speech thread has passed on the end's words.
    const std::vector<std::string> ending = {"cancel",
                                             "say The game has ended. Start again: press Return."};
    for (size_t i = 0; i < ending.size() && said.size() > expected.size(); ++i) {
        expected.push_back(ending[i]);
    }
    EXPECT_EQ(said, expected);
}

TEST_P(SpeechTest, WithoutASpeechServiceTheGamePlaysAndSaysSoOnce) {
    std::string out, err;
    RunGame(
        "1", [] { PlayTitleThenExit(false); }, true, start, out, err);
    EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: Exit Game\n");
    EXPECT_EQ(err, "Tovrik: no speech: no speech service here (stand-in)\n");
    EXPECT_EQ(ReadFile(record), "");
}

TEST_P(SpeechTest, NothingIsSaidUnlessAsked) {
    for (const char* speech : {static_cast<const char*>(nullptr), "0"}) {
        std::string out, err;
        RunGame(
            speech, [] { PlayTitleThenExit(false); }, false, start, out, err);
        EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: Exit Game\n");
        EXPECT_EQ(err, "");
        EXPECT_EQ(ReadFile(record), "") << "TOVRIK_SPEECH " << (speech ? speech : "unset");
    }
}

INSTANTIATE_TEST_SUITE_P(SmallLayout, SpeechTest, testing::Values(320));

} // namespace
