// The saved game on disk: the exact bytes written, what loads back, and that nothing is lost
// or changed when a file is missing, damaged or cannot be written.
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rules/board.h"
#include "savegame/saved_game.h"
#include "tests/support/saved_game_directory.h"

namespace fs = std::filesystem;

namespace {

// The file saved right after start-up.
const std::string newGameFile = "01010101\n"
                                "10101010\n"
                                "01010101\n"
                                "00000000\n"
                                "00000000\n"
                                "30303030\n"
                                "03030303\n"
                                "30303030\n"
                                "1880000";

// Adds to the directory fixture two wrappers that run the real save and load and hand back both
// the result code and whatever was printed, so a test can check the two separately.
class SavedGameTest : public SavedGameDirectory {
  protected:
    // Captured stdout replaces the old contents of output rather than being appended. Call this in
    // its own statement before looking at output, as the tests do, because the argument is filled
    // only when the call returns.
    int Save(std::string& output) {
        testing::internal::CaptureStdout();
        int result = SaveGame();
        output = testing::internal::GetCapturedStdout();
        return result;
    }
    int Load(std::string& output) {
        testing::internal::CaptureStdout();
        int result = LoadGame();
        output = testing::internal::GetCapturedStdout();
        return result;
    }
};

// Compares raw bytes, so the cursor and the chosen piece count as well as the stored fields. Tests
// in which those differ must set them to the expected values before calling this.
bool SameState(const GameState& a, const GameState& b) {
    return std::memcmp(&a, &b, sizeof(GameState)) == 0;
}

TEST_F(SavedGameTest, SavingAfterStartUpWritesTheWorkedExample) {
    std::string output;
    EXPECT_EQ(Save(output), SavedGameOk);
    EXPECT_EQ(output, "OK!\n");
    EXPECT_EQ(ReadSaved(), newGameFile);
    // Eight rows of eight cells plus a line end make 72 bytes, and seven one-digit values follow
    // without a line end of their own: 72 + 7 = 79.
    EXPECT_EQ(ReadSaved().size(), 79u);
    // A finished save must leave no temporary file behind in the starting directory.
    EXPECT_EQ(TemporaryFiles(start), std::vector<std::string>{});
    // A second save replaces the first with the same bytes.
    EXPECT_EQ(Save(output), SavedGameOk);
    EXPECT_EQ(ReadSaved(), newGameFile);
}

TEST_F(SavedGameTest, LoadBringsBackTheStoredFieldsAndKeepsCursorAndChoice) {
    // Both squares touched here are dark. A piece put on a light square would make the file
    // unloadable, as the damaged-file cases show.
    gameState.board[2][3] = Empty;
    gameState.board[3][4] = WhiteMan;
    gameState.turn = Black;
    // The counts are not derived from the board set up here; loading must return them as stored
    // instead of recounting the pieces.
    gameState.whitePieceCount = 3;
    gameState.blackPieceCount = 0;
    gameState.lastMovedColumn = 3;
    gameState.lastMovedRow = 4;
    gameState.movedThisTurn = 1;
    gameState.capturedThisTurn = 1;
    std::string output;
    ASSERT_EQ(Save(output), SavedGameOk);
    const GameState saved = gameState;

    // Play on, then move the cursor and choose another piece.
    NewGame();
    // Set by hand so that it differs from the saved 1 whatever NewGame leaves in it; otherwise a
    // load that skipped this field could go unnoticed.
    gameState.capturedThisTurn = 0;
    gameState.cursorColumn = 6;
    gameState.cursorRow = 7;
    gameState.selectedColumn = 2;
    gameState.selectedRow = 1;

    EXPECT_EQ(Load(output), SavedGameOk);
    EXPECT_EQ(output, "OK!\n");
    // Expected is a mix: the stored fields come from the save, while the cursor and choice are
    // those in force just before the load.
    GameState expected = saved;
    expected.cursorColumn = 6;
    expected.cursorRow = 7;
    expected.selectedColumn = 2;
    expected.selectedRow = 1;
    EXPECT_TRUE(SameState(gameState, expected));
}

TEST_F(SavedGameTest, BothLayoutsShareTheFile) {
    gameState.board[1][6] = Empty;
    gameState.board[2][5] = BlackMan;
    std::string output;
    ASSERT_EQ(Save(output), SavedGameOk);
    const GameState saved = gameState;
    NewGame();
    // The working directory changes between save and load, so the load passes only if it finds the
    // same file from this directory too.
    fs::current_path(start / "img/800x600");
    EXPECT_EQ(Load(output), SavedGameOk);
    EXPECT_TRUE(SameState(gameState, saved));
}

TEST_F(SavedGameTest, RowsEndingInCrLfAndAFinalLineEndAreRead) {
    std::string crlf;
    for (char c : newGameFile) {
        // Each of the eight line ends grows by one byte, so the 79-byte file becomes 87 bytes
        // here, and 89 with the final line end added below.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const GameState newGame = gameState;
    for (const std::string& file : {crlf, crlf + "\r\n", newGameFile + "\n"}) {
        // Starting from zeros exposes any stored field the load fails to fill. The cursor is not
        // in the file, so it is put back by hand for the whole-state comparison.
        gameState = GameState{};
        gameState.cursorColumn = newGame.cursorColumn;
        gameState.cursorRow = newGame.cursorRow;
        WriteSaved(file);
        std::string output;
        EXPECT_EQ(Load(output), SavedGameOk) << file;
        EXPECT_TRUE(SameState(gameState, newGame)) << file;
    }
}

TEST_F(SavedGameTest, ABadFileIsRefusedWholeAndChangesNothing) {
    // The text is taken by value, so each case damages its own copy and newGameFile stays intact.
    auto with = [](std::string text, size_t at, char c) {
        text[at] = c;
        return text;
    };
    // Offsets follow the layout: row n, counted from 1, starts at 9 * (n - 1), so 8 is the first
    // line end. The turn is at 72, the counters at 73 and 74, the last-moved column and row at 75
    // and 76, and the flags at 77 and 78.
    const struct {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"empty", "", SavedGameDamaged},
        {"ends after the board", newGameFile.substr(0, 72), SavedGameDamaged},
        {"one trailing value short", newGameFile.substr(0, 78), SavedGameDamaged},
        {"row too short", "0101010\n" + newGameFile.substr(9), SavedGameDamaged},
        {"letter on a square", with(newGameFile, 1, 'x'), SavedGameDamaged},
        {"cell code 5", with(newGameFile, 1, '5'), SavedGameDamaged},
        {"piece on a light square", with(newGameFile, 0, '1'), SavedGameDamaged},
        {"turn 3", with(newGameFile, 72, '3'), SavedGameDamaged},
        {"turn 0", with(newGameFile, 72, '0'), SavedGameDamaged},
        {"negative counter", newGameFile.substr(0, 73) + "-" + newGameFile.substr(74),
         SavedGameDamaged},
        {"last-moved column 9", with(newGameFile, 75, '9'), SavedGameDamaged},
        {"flag 2", with(newGameFile, 78, '2'), SavedGameDamaged},
        {"missing line end", with(newGameFile, 8, '0'), SavedGameDamaged},
        {"lone carriage return", with(newGameFile, 8, '\r'), SavedGameDamaged},
        {"lone carriage return after the values", newGameFile + "\r", SavedGameDamaged},
        {"text after the values", newGameFile + "\n0", SavedGameDamaged},
        {"much too long", newGameFile + std::string(200, '0'), SavedGameDamaged},
    };
    // A state that differs from the file in every stored field.
    gameState.turn = Black;
    gameState.board[2][1] = Empty;
    gameState.whitePieceCount = 2;
    gameState.blackPieceCount = 5;
    gameState.lastMovedColumn = 7;
    gameState.lastMovedRow = 8;
    gameState.movedThisTurn = 1;
    gameState.capturedThisTurn = 1;
    // Because the stored fields differ from the file, a load that wrote them while still parsing
    // would be caught. In the "flag 2" case only the last byte is wrong, so everything before it
    // would already have been overwritten.
    const GameState before = gameState;
    for (const auto& c : cases) {
        WriteSaved(c.bytes);
        std::string output;
        EXPECT_EQ(Load(output), c.result) << c.name;
        EXPECT_EQ(output, "Failed!\n") << c.name;
        // The state is not reset between cases, so once one case changes it, the later ones fail
        // too; look at the first failure.
        EXPECT_TRUE(SameState(gameState, before)) << c.name;
        EXPECT_STREQ(SavedGameProblem(c.result), "The saved game is damaged!");
    }
}

TEST_F(SavedGameTest, LoadingWithoutASavedGameSaysSo) {
    const GameState before = gameState;
    std::string output;
    EXPECT_EQ(Load(output), SavedGameMissing);
    EXPECT_EQ(output, "Failed!\n");
    EXPECT_TRUE(SameState(gameState, before));
    EXPECT_STREQ(SavedGameProblem(SavedGameMissing), "No saved game!");

    // Something now exists under the name, so the answer must change from missing to unreadable.
    fs::create_directory(start / "tovrik.sav");
    EXPECT_EQ(Load(output), SavedGameUnreadable);
    EXPECT_TRUE(SameState(gameState, before));
}

// A pipe in the place of the saved game is refused at once: nothing will ever be written to
// it. (Should the load wait on it anyway, a writer opens and closes the pipe after a while,
// and the load comes back with something other than the refusal.)
TEST_F(SavedGameTest, APipeInPlaceOfTheSavedGameIsRefusedWithoutWaiting) {
    const fs::path pipe = start / "tovrik.sav";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::atomic<bool> loaded{false};
    std::atomic<bool> waitedOnThePipe{false};
    std::thread writer([&] {
        // Waits at most 300 * 10 ms, about three seconds, and stops early once the load has
        // returned.
        for (int waited = 0; waited < 300 && !loaded; ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Opening the writing end succeeds only while a reader has the pipe open.
        const int end = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        // This is tried even after a prompt refusal, so a reading end that the load left open is
        // noticed as well.
        if (end >= 0) {
            waitedOnThePipe = true;
            close(end);
        }
    });
    const GameState before = gameState;
    std::string output;
    // This must not be an ASSERT: returning early would destroy the running thread before the
    // join, which ends the whole program.
    EXPECT_EQ(Load(output), SavedGameUnreadable);
    loaded = true;
    // The join comes before the flag is read, so the writer's attempt is over and its answer is
    // final.
    writer.join();
    EXPECT_FALSE(waitedOnThePipe);
    EXPECT_EQ(output, "Failed!\n");
    EXPECT_TRUE(SameState(gameState, before));
}

TEST_F(SavedGameTest, EveryWrittenStateParsesBackToItself) {
    // Walk a few positions with every stored field at its extremes.
    for (int variant = 0; variant < 4; ++variant) {
        gameState = GameState{};
        NewGame();
        for (int column = 1; column <= 8; ++column) {
            for (int row = 1; row <= 8; ++row) {
                if (IsDarkSquare(column, row)) {
                    // Gives codes 0 to 4: column 2, row 1 in variant 0 is (6 + 1 + 0) % 5 = 2, and
                    // each further variant moves a square on by one code. Light squares are left
                    // alone since a piece there is refused.
                    gameState.board[column][row] = (column * 3 + row + variant) % 5;
                }
            }
        }
        gameState.turn = 1 + variant % 2;
        // Across the variants this count runs 0, 3, 6, 9 and the next 9, 8, 7, 6. Every value must
        // stay a single digit, or the length would no longer be 79.
        gameState.whitePieceCount = variant * 3;
        gameState.blackPieceCount = 9 - variant;
        gameState.lastMovedColumn = variant * 2;
        gameState.lastMovedRow = 8 - variant * 2;
        gameState.movedThisTurn = variant % 2;
        // Together with the line above, the four variants cover all four combinations of the two
        // flags.
        gameState.capturedThisTurn = (variant / 2) % 2;
        char text[128];
        const int length = FormatSavedGame(gameState, text, sizeof text);
        EXPECT_EQ(length, 79);
        GameState parsed = GameState{};
        ASSERT_EQ(ParseSavedGame(text, length, &parsed), SavedGameOk) << variant;
        // Parsing does not supply the cursor, and parsed began as zeros, so it is copied over
        // before the byte comparison.
        parsed.cursorColumn = gameState.cursorColumn;
        parsed.cursorRow = gameState.cursorRow;
        EXPECT_TRUE(SameState(parsed, gameState)) << variant;
    }
}

} // namespace
