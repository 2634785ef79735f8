// Saving when the disk will not take the game: the temporary file cannot be created, the disk
// is full, a write stops part-way, the file system is a small one filled to the last byte, or
// the process is killed in the middle of a save. Every time the previous "tovrik.sav" is intact,
// and the player is told in the status line that the game was not saved.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <SDL_ttf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "menus/game_menu.h"
#include "rules/board.h"
#include "savegame/saved_game.h"
#include "tests/support/game_fixture.h"
#include "tests/support/saved_game_directory.h"

namespace fs = std::filesystem;

namespace {

// The file of an earlier save: a game some moves on, Black to move.
const std::string previousFile = "01010101\n"
                                 "10101010\n"
                                 "00010101\n"
                                 "00100000\n"
                                 "00000000\n"
                                 "30303030\n"
                                 "03030303\n"
                                 "30303030\n"
                                 "2883400";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Saves with the standard output line captured; returns SaveGame's result.
int SaveQuietly(std::string& output) {
    testing::internal::CaptureStdout();
    const int result = SaveGame();
    output = testing::internal::GetCapturedStdout();
    return result;
}

// Ways to make the new file impossible to write, each set up in the start directory.
struct WriteFault {
    const char* name;
    void (*arrange)(const fs::path& start);
};

const WriteFault writeFaults[] = {
    {"the temporary file is a directory",
     [](const fs::path& start) { fs::create_directory(start / "tovrik.sav.tmp"); }},
    {"the temporary file leads into a directory that does not exist",
     [](const fs::path& start) {
         fs::create_symlink(start / "gone" / "tovrik.sav.tmp", start / "tovrik.sav.tmp");
     }},
    {"the disk is full (the temporary file leads to /dev/full)",
     [](const fs::path& start) { fs::create_symlink("/dev/full", start / "tovrik.sav.tmp"); }},
};

// --- Through the game menu, with the status line ------------------------------------------

class SaveFaultMenuTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        OpenLayout(GetParam());
    }
};

// The status line shows exactly `message`, as the status font draws it.
testing::AssertionResult StatusShows(const char* message) {
    const SDL_Color white = {255, 255, 255, 0};
    const SDL_Color black = {0, 0, 0, 0};
    SDL_Surface* text = TTF_RenderUTF8_Shaded(font, message, white, black);
    if (text == nullptr) {
        return testing::AssertionFailure() << "the font can't draw \"" << message << "\"";
    }
    SDL_Surface* expected = CopyRegion(text, 0, 0, text->w, text->h);
    SDL_Surface* shown =
        CopyRegion(screen, profile.statusLeft, profile.statusTop, text->w, text->h);
    const int difference = LargestDifference(expected, shown);
    SDL_FreeSurface(text);
    SDL_FreeSurface(expected);
    SDL_FreeSurface(shown);
    if (difference <= 16) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the status line does not show \"" << message
                                       << "\" (channel difference " << difference << ")";
}

TEST_P(SaveFaultMenuTest, AFailedSaveKeepsTheFileAndTellsThePlayer) {
    for (const WriteFault& fault : writeFaults) {
        fs::remove_all(start / "tovrik.sav.tmp");
        WriteFile(start / "tovrik.sav", previousFile);
        fault.arrange(start);
        settings.menuSelection = SaveGameItem;
        QueueKeys({SDLK_RETURN});
        testing::internal::CaptureStdout();
        RunGameMenu();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Menu: Save Game: Failed!\n")
            << fault.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), previousFile) << fault.name;
        EXPECT_TRUE(StatusShows("Game not saved!")) << fault.name;
        // The game goes on: the next save, once the disk takes it, writes the game.
        fs::remove_all(start / "tovrik.sav.tmp");
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameOk) << fault.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav").size(), 79u) << fault.name;
    }
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, SaveFaultMenuTest, testing::Values(320, 800));

// --- The saved game alone, in a child process where needed ---------------------------------

using SaveFaultTest = SavedGameDirectory;

TEST_F(SaveFaultTest, EveryWriteFaultKeepsThePreviousFile) {
    for (const WriteFault& fault : writeFaults) {
        fs::remove_all(start / "tovrik.sav.tmp");
        WriteFile(start / "tovrik.sav", previousFile);
        fault.arrange(start);
        std::string output;
        EXPECT_EQ(SaveQuietly(output), SavedGameNotWritten) << fault.name;
        EXPECT_EQ(output, "Failed!\n") << fault.name;
        EXPECT_EQ(ReadFile(start / "tovrik.sav"), previousFile) << fault.name;
        EXPECT_EQ(SavedGameProblem(SavedGameNotWritten), std::string("Game not saved!"));
    }
}

// Runs `body` in a child process and returns what it reports: its exit status 0 and an empty
// text for success, otherwise the text it wrote to its standard error.
std::string InChild(const fs::path& report, void (*body)()) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen(report.c_str(), "w", stderr) == nullptr ||
            std::freopen("/dev/null", "w", stdout) == nullptr) {
            std::_Exit(2);
        }
        body();
        std::fflush(stderr);
        std::_Exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const std::string text = ReadFile(report);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return text;
    }
    return "child ended with status " + std::to_string(status) + ": " + text;
}

// A write stopped part-way: the file size limit lets 40 of the 79 bytes through.
void SaveWithFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {40, 40};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        std::fprintf(stderr, "setrlimit: %s", std::strerror(errno));
        return;
    }
    if (SaveGame() != SavedGameNotWritten) {
        std::fprintf(stderr, "a save cut off at 40 bytes was taken for a whole one");
    }
}

TEST_F(SaveFaultTest, AWriteStoppedPartWayKeepsThePreviousFile) {
    WriteFile(start / "tovrik.sav", previousFile);
    EXPECT_EQ(InChild(start / "report.txt", SaveWithFileSizeLimit), "");
    EXPECT_EQ(ReadFile(start / "tovrik.sav"), previousFile);
    EXPECT_FALSE(fs::exists(start / "tovrik.sav.tmp"));
}

// A small file system of its own (tmpfs in a private mount namespace) holding the start
// directory, filled to the last byte: the save fails, the old file stays; once there is room
// again the save goes through.
void SaveOnAFullFileSystem() {
    const fs::path start = fs::current_path().parent_path().parent_path();
    const fs::path small = start / "small";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tovrik-test", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::fprintf(stderr, "SKIP: no mount here (%s)", std::strerror(errno));
        return;
    }
    fs::create_directories(small / "img/320x240");
    WriteFile(small / "tovrik.sav", previousFile);
    if (chdir((small / "img/320x240").c_str()) != 0) {
        std::fprintf(stderr, "can't enter the small file system");
        return;
    }
    // Fill what is left: whole blocks, then single bytes until not one more goes in.
    const int filler = open((small / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    static const char block[4096] = {};
    while (write(filler, block, sizeof block) == static_cast<ssize_t>(sizeof block)) {
    }
    while (write(filler, block, 1) == 1) {
    }
    close(filler);
    gameState.board[2][3] = Empty;
    if (SaveGame() != SavedGameNotWritten) {
        std::fprintf(stderr, "a save on a full file system was taken for a whole one");
    } else if (ReadFile(small / "tovrik.sav") != previousFile) {
        std::fprintf(stderr, "the full file system lost the previous file");
    } else if (fs::exists(small / "tovrik.sav.tmp")) {
        std::fprintf(stderr, "the failed save left its temporary file");
    } else {
        fs::remove(small / "filler");
        char expected[128];
        const int length = FormatSavedGame(gameState, expected, sizeof expected);
        if (SaveGame() != SavedGameOk ||
            ReadFile(small / "tovrik.sav") != std::string(expected, length)) {
            std::fprintf(stderr, "the save after room was made did not write the game");
        }
    }
    umount2(small.c_str(), MNT_DETACH);
}

TEST_F(SaveFaultTest, ASmallFileSystemFilledToTheLastByteKeepsThePreviousFile) {
    fs::create_directory(start / "small");
    const std::string report = InChild(start / "report.txt", SaveOnAFullFileSystem);
    if (report.rfind("SKIP: ", 0) == 0) {
        GTEST_SKIP() << report.substr(6) << "; the /dev/full and file size cases stand in";
    }
    EXPECT_EQ(report, "");
}

// Two games saved in turn, for ever, in a child that is killed at a random moment.
void SaveForEver() {
    GameState games[2];
    for (int i = 0; i < 2; ++i) {
        gameState = GameState{};
        NewGame();
        gameState.board[2 + 2 * i][1] = Empty;
        gameState.turn = 1 + i;
        games[i] = gameState;
    }
    for (int i = 0;; i = 1 - i) {
        gameState = games[i];
        SaveGame();
    }
}

TEST_F(SaveFaultTest, AProcessKilledWhileSavingLeavesAWholeFile) {
    // The two files the children write, and the one that was there before them.
    std::string files[3];
    for (int i = 0; i < 2; ++i) {
        gameState = GameState{};
        NewGame();
        gameState.board[2 + 2 * i][1] = Empty;
        gameState.turn = 1 + i;
        char text[128];
        files[i] = std::string(text, FormatSavedGame(gameState, text, sizeof text));
    }
    files[2] = previousFile;
    WriteFile(start / "tovrik.sav", previousFile);

    std::mt19937 random(std::random_device{}());
    const int kills = 150;
    int killedMidSave = 0;
    for (int k = 0; k < kills; ++k) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            std::freopen("/dev/null", "w", stdout);
            SaveForEver();
        }
        usleep(std::uniform_int_distribution<int>(0, 20000)(random));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        killedMidSave += fs::exists(start / "tovrik.sav.tmp");
        const std::string now = ReadFile(start / "tovrik.sav");
        ASSERT_TRUE(now == files[0] || now == files[1] || now == files[2])
            << "after kill " << k + 1 << " the saved game is \"" << now << "\"";
        GameState loaded = GameState{};
        ASSERT_EQ(ParseSavedGame(now.data(), static_cast<int>(now.size()), &loaded), SavedGameOk);
    }
    std::printf("save faults: %d children killed while saving, %d of them in the middle of "
                "writing the temporary file\n",
                kills, killedMidSave);
    // The next save replaces a temporary file left by a killed one.
    std::string output;
    EXPECT_EQ(SaveQuietly(output), SavedGameOk);
    EXPECT_FALSE(fs::exists(start / "tovrik.sav.tmp"));
}

} // namespace
