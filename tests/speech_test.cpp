// The desktop game's speech: the whole game run with a stand-in for speech-dispatcher's client
// library that records what it was asked to say. Each message comes in order, after a cancel of
// the one before; without a speech service the game plays as before with one line on standard
// error; without a request for speech nothing is said.
//
// Built with TOVRIK_REAL_SPEECH_SERVICE, the same game speaks through Debian's own client
// library to a private speech-dispatcher whose one output module writes each message to a
// file, with ALSA's null device as its sound card.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"
#include "view/describer.h"

namespace fs = std::filesystem;

namespace {

using SpeechTest = GameFixture;

fs::path record;
// Where the game's standard error goes.
fs::path errorFile;

// The words of each screen of PlayWithSpeech, in order.
const std::vector<std::string> heard = {
    "Tovrik. Press Return to start.",
    "Game menu. Return to Game, 1 of 6",
    "New Game, 2 of 6",
    "Loading",
    "White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square",
    "a7, white man",
    "Game menu. New Game, 2 of 6",
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

#ifdef TOVRIK_REAL_SPEECH_SERVICE
// What the real service's output module was given, one piece a line: it speaks a message in
// pieces of its own choosing (sentences, lengths), so only the pieces together are the words.
// "Loading" is cut off by the board's words that follow at once, before or after the service
// got to it: it is left out here.
std::string SaidText() {
    std::string text;
    for (const std::string& piece : Lines(ReadFile(record))) {
        text += piece;
    }
    for (size_t at; (at = text.find("Loading")) != std::string::npos;) {
        text.erase(at, 7);
    }
    return text;
}

// The messages as the real service speaks them.
std::vector<std::string> ServiceHeard() {
    std::vector<std::string> messages;
    for (const std::string& words : heard) {
        messages.push_back(words == "Loading" ? "" : words);
    }
    return messages;
}

std::string Joined(const std::vector<std::string>& messages, size_t count) {
    std::string text;
    for (size_t i = 0; i < count && i < messages.size(); ++i) {
        text += messages[i];
    }
    return text;
}
#endif

// How many messages were said so far: the stand-in's "say" lines, or the messages of `heard`
// that the real service's pieces spell out.
int SaidCount() {
#ifdef TOVRIK_REAL_SPEECH_SERVICE
    const std::string said = SaidText();
    const std::vector<std::string> messages = ServiceHeard();
    size_t count = 0;
    while (count < messages.size() && said.rfind(Joined(messages, count + 1), 0) == 0) {
        ++count;
    }
    return static_cast<int>(count);
#else
    int count = 0;
    for (const std::string& line : Lines(ReadFile(record))) {
        count += line.rfind("say", 0) == 0 ? 1 : 0;
    }
    return count;
#endif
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
// `play` pressing its keys, speech recorded in `record`; returns its standard output and
// error.
void RunGame(const char* speech, void (*play)(), bool refuse, const fs::path& start,
             std::string& out, std::string& err) {
    const fs::path outFile = start / "stdout.txt", errFile = start / "stderr.txt";
    errorFile = errFile;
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

#ifdef TOVRIK_REAL_SPEECH_SERVICE

TEST_P(SpeechTest, DebiansSpeechDispatcherSaysEveryScreen) {
    const fs::path service = start / "speech-service";
    fs::create_directories(service / "conf" / "modules");
    fs::create_directories(service / "home");
    record = service / "said.txt";
    std::ofstream(service / "conf" / "speechd.conf")
        << "AddModule \"recorder\" \"sd_generic\" \"recorder.conf\"\n"
           "DefaultModule recorder\nDefaultLanguage \"en\"\nAudioOutputMethod \"alsa\"\n";
    std::ofstream(service / "conf" / "modules" / "recorder.conf")
        << "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " << record.string() << "\"\n"
        << "GenericLanguage \"en\" \"en\" \"utf-8\"\nAddVoice \"en\" \"MALE1\" \"en\"\n";
    std::ofstream(service / "home" / ".asoundrc") << "pcm.!default { type null }\n";
    const fs::path socket = service / "sock", pid = service / "pid";
    const std::string command = "HOME='" + (service / "home").string() +
                                "' speech-dispatcher -d -t 60 -P '" + pid.string() + "' -C '" +
                                (service / "conf").string() + "' -L '" + service.string() +
                                "' -c unix_socket -S '" + socket.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (int waited = 0; !fs::exists(socket) && waited < 10000; waited += 10) {
        SDL_Delay(10);
    }
    ASSERT_TRUE(fs::exists(socket)) << ReadFile(service / "speech-dispatcher.log");
    setenv("SPEECHD_ADDRESS", ("unix_socket:" + socket.string()).c_str(), 1);
    std::string out, err;
    RunGame("1", PlayWithSpeech, false, start, out, err);
    std::system(("kill $(cat '" + pid.string() + "')").c_str());
    EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: New Game\nMenu: Exit Game\n");
    EXPECT_EQ(err, "");
    // The game may end before the end's words are spoken, or while they are.
    const std::string said = SaidText(), all = Joined(ServiceHeard(), heard.size());
    EXPECT_EQ(said.substr(0, all.size()), all);
    EXPECT_EQ(said.substr(std::min(said.size(), all.size())),
              std::string("The game has ended. Start again: press Return.")
                  .substr(0, said.size() > all.size() ? said.size() - all.size() : 0));
}

#else

TEST_P(SpeechTest, EveryScreenIsSaidInOrderEachAfterACancel) {
    record = start / "speech.txt";
    std::string out, err;
    RunGame("1", PlayWithSpeech, false, start, out, err);
    EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: New Game\nMenu: Exit Game\n");
    EXPECT_EQ(err, "");
    std::vector<std::string> expected = {"open threaded tovrik"};
    for (const std::string& words : heard) {
        expected.push_back("cancel");
        expected.push_back("say " + words);
    }
    std::vector<std::string> said = Lines(ReadFile(record));
    // The game may end before the speech thread has passed on the end's words.
    const std::vector<std::string> ending = {"cancel",
                                             "say The game has ended. Start again: press Return."};
    for (size_t i = 0; i < ending.size() && said.size() > expected.size(); ++i) {
        expected.push_back(ending[i]);
    }
    EXPECT_EQ(said, expected);
}

// The window loses the keyboard and gets it back, as when the player switches windows.
void SwitchAwayAndBack() {
    for (Uint8 gain : {0, 1}) {
        SDL_Event event = {};
        event.type = SDL_ACTIVEEVENT;
        event.active.gain = gain;
        event.active.state = SDL_APPINPUTFOCUS | SDL_APPACTIVE;
        SDL_PushEvent(&event);
    }
}

// The keys that only speak, and the window's keyboard got back, at the title, in the menu
// and in play; none of them changes the game. One key at a time (a reader lets the last key of
// a batch decide); no key: the window loses the keyboard and gets it back.
struct SpokenStep {
    SDLKey key;
    std::vector<std::string> words;
};
const std::vector<SpokenStep> spokenOnly = {
    {SDLK_UNKNOWN, {"Tovrik. Press Return to start."}},
    {SDLK_w, {"Tovrik. Press Return to start."}},
    {SDLK_RETURN, {"Game menu. Return to Game, 1 of 6"}},
    {SDLK_DOWN, {"New Game, 2 of 6"}},
    {SDLK_ESCAPE, {"Game menu. New Game, 2 of 6"}},
    {SDLK_RETURN,
     {"Loading", "White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square"}},
    {SDLK_m, {"No piece chosen: Space chooses the piece under the cursor"}},
    {SDLK_DOWN, {"a7, white man"}},
    {SDLK_DOWN, {"a6, light square"}},
    {SDLK_RIGHT, {"b6, white man"}},
    {SDLK_SPACE, {"b6, white man, chosen. Choosed unit!"}},
    {SDLK_m, {"b6 to a5; to c5"}},
    {SDLK_UNKNOWN,
     {"White to move. White 12 pieces, black 12 pieces. Cursor on b6, white man, chosen"}},
    {SDLK_DOWN, {"b5, light square"}},
    {SDLK_RIGHT, {"c5, empty square"}},
    {SDLK_RETURN, {"b6 to c5. Moved Unit!"}},
    {SDLK_w,
     {"White to move. White 12 pieces, black 12 pieces. Cursor on c5, white man, chosen. Last "
      "move: b6 to c5. Moved: N ends the turn"}},
    {SDLK_ESCAPE, {"Game menu. New Game, 2 of 6"}},
};

void PlaySpokenOnlyKeys() {
    while (screen == nullptr) {
        SDL_Delay(5);
    }
    int said = 0;
    for (const SpokenStep& step : spokenOnly) {
        if (step.key == SDLK_UNKNOWN && said > 0) {
            SwitchAwayAndBack();
        } else if (step.key != SDLK_UNKNOWN) {
            PushKeyPress(step.key);
        }
        said += static_cast<int>(step.words.size());
        WaitUntilSaid(said);
    }
    QueueKeys({SDLK_UP, SDLK_UP, SDLK_RETURN});
}

TEST_P(SpeechTest, KeysThatOnlySpeakAndTheKeyboardGotBackSayWhereThePlayerIs) {
    record = start / "speech.txt";
    std::string out, err;
    RunGame("1", PlaySpokenOnlyKeys, false, start, out, err);
    EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: New Game\nMenu: Exit Game\n");
    EXPECT_EQ(err, "");
    std::vector<std::string> expected;
    for (const SpokenStep& step : spokenOnly) {
        for (const std::string& words : step.words) {
            expected.push_back("say " + words);
        }
    }
    std::vector<std::string> said;
    for (const std::string& line : Lines(ReadFile(record))) {
        if (line.rfind("say ", 0) == 0) {
            said.push_back(line);
        }
    }
    said.resize(std::min(said.size(), expected.size()));
    EXPECT_EQ(said, expected);
}

// Into play, White's first move and the end of White's turn against the computer, then the
// game menu and Exit Game: each key only once the words before it were spoken.
void PlayAgainstTheComputer() {
    while (screen == nullptr) {
        SDL_Delay(5);
    }
    int said = 1;
    WaitUntilSaid(said);
    // The menu; "Loading" and the board; White's man from b6 to c5; the end of the turn,
    // said while the computer thinks; its move, said when White is to move.
    const struct {
        SDLKey key;
        int messages;
    } steps[] = {{SDLK_RETURN, 1}, {SDLK_RETURN, 2}, {SDLK_RIGHT, 1}, {SDLK_DOWN, 1},
                 {SDLK_DOWN, 1},   {SDLK_SPACE, 1},  {SDLK_DOWN, 1},  {SDLK_RIGHT, 1},
                 {SDLK_RETURN, 1}, {SDLK_n, 2},      {SDLK_ESCAPE, 1}};
    for (const auto& step : steps) {
        QueueKeys({step.key});
        said += step.messages;
        WaitUntilSaid(said);
    }
    QueueKeys({SDLK_UP, SDLK_RETURN});
}

TEST_P(SpeechTest, TheComputersMoveIsSaidAfterWhitesEndOfTurn) {
    record = start / "speech.txt";
    std::string out, err;
    setenv("TOVRIK_COMPUTER", "1", 1);
    setenv("TOVRIK_COMPUTER_SEED", "5", 1);
    RunGame("1", PlayAgainstTheComputer, false, start, out, err);
    unsetenv("TOVRIK_COMPUTER");
    unsetenv("TOVRIK_COMPUTER_SEED");
    std::vector<std::string> said;
    for (const std::string& line : Lines(ReadFile(record))) {
        if (line.rfind("say ", 0) == 0) {
            said.push_back(line.substr(4));
        }
    }
    ASSERT_GE(said.size(), 14u) << ReadFile(record);
    EXPECT_EQ(said[10], "b6 to c5. Moved Unit!");
    EXPECT_EQ(said[11], "Black to move. White 12 pieces, black 12 pieces. Computer...");
    // "Computer: " and the move's two squares, then whose turn it is and the hand-over.
    const std::string& move = said[12];
    const std::string after = ". White to move. White 12 pieces, black 12 pieces. Player 1...";
    auto isSquare = [&move](size_t at) {
        return move[at] >= 'a' && move[at] <= 'h' && move[at + 1] >= '1' && move[at + 1] <= '8';
    };
    ASSERT_EQ(move.size(), std::string("Computer: c3 to d4").size() + after.size()) << move;
    EXPECT_EQ(move.substr(0, 10), "Computer: ") << move;
    EXPECT_TRUE(isSquare(10) && move.substr(12, 4) == " to " && isSquare(16)) << move;
    EXPECT_EQ(move.substr(18), after) << move;
    EXPECT_EQ(said[13], "Game menu. Return to Game, 1 of 6");
    EXPECT_EQ(err, "");
}

TEST_P(SpeechTest, WithoutASpeechServiceTheGamePlaysAndSaysSoOnce) {
    record = start / "speech.txt";
    std::string out, err;
    // The speech thread's line is waited for before the game is left.
    RunGame(
        "1",
        [] {
            for (int waited = 0; ReadFile(errorFile).empty() && waited < 10000; waited += 5) {
                SDL_Delay(5);
            }
            PlayTitleThenExit(false);
        },
        true, start, out, err);
    EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: Exit Game\n");
    EXPECT_EQ(err, "Tovrik: no speech: no speech service here (stand-in)\n");
    EXPECT_EQ(ReadFile(record), "");
}

// GNOME's screen reader switched on (its setting read from a settings file of the test's own)
// turns speech on without TOVRIK_SPEECH.
TEST_P(SpeechTest, TheDesktopsScreenReaderTurnsSpeechOn) {
    record = start / "speech.txt";
    const fs::path config = start / "config";
    fs::create_directories(config / "glib-2.0" / "settings");
    std::ofstream(config / "glib-2.0" / "settings" / "keyfile")
        << "[org/gnome/desktop/a11y/applications]\nscreen-reader-enabled=true\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME", 1);
    std::string out, err;
    // The title's words are waited for: the setting is read on the speech thread, which a
    // busy machine may run late.
    RunGame(
        nullptr,
        [] {
            WaitUntilSaid(1);
            PlayTitleThenExit(false);
        },
        false, start, out, err);
    unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(err, "");
    const std::vector<std::string> said = Lines(ReadFile(record));
    ASSERT_GE(said.size(), 3u) << ReadFile(record);
    EXPECT_EQ(said[2], "say Tovrik. Press Return to start.");

    // The same setting outside a GNOME session is not GNOME's screen reader: nothing is said.
    fs::remove(record);
    RunGame(
        nullptr, [] { PlayTitleThenExit(false); }, false, start, out, err);
    unsetenv("GSETTINGS_BACKEND");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile(record), "");
}

TEST_P(SpeechTest, NothingIsSaidUnlessAsked) {
    record = start / "speech.txt";
    for (const char* speech : {static_cast<const char*>(nullptr), "0"}) {
        std::string out, err;
        RunGame(
            speech, [] { PlayTitleThenExit(false); }, false, start, out, err);
        EXPECT_EQ(out, "Start Tovrik 1.0.0...\nMenu: Exit Game\n");
        EXPECT_EQ(err, "");
        EXPECT_EQ(ReadFile(record), "") << "TOVRIK_SPEECH " << (speech ? speech : "unset");
    }
}

#endif

INSTANTIATE_TEST_SUITE_P(SmallLayout, SpeechTest, testing::Values(320));

} // namespace
