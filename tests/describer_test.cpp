// The screen in words: what a player who cannot see the screen hears for every screen and
// command. The rules run with the recording stand-ins for the view (whose status line tells
// the describer its text, as the real one does); the screens are told to the describer as the
// menus and the view tell it.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/computer_player.h"
#include "app/settings.h"
#include "rules/board.h"
#include "rules/turn_controller.h"
#include "tests/fakes/recording_view.h"
#include "view/describer.h"

namespace {

// Eight rows from the top: '.' empty, 'w' 'W' White's man and king, 'b' 'B' Black's.
void SetBoard(const std::vector<std::string>& rows) {
    ClearBoard(Empty);
    // The position of a letter in this string is the number stored for the square: '.' gives 0,
    // 'w' 1, 'W' 2, 'b' 3 and 'B' 4. The order must therefore match the values the rules use for
    // the pieces. A letter not listed here is not reported; it would be stored as a wrong number.
    const std::string codes = ".wWbB";
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            // The board is indexed column first and from 1, while the rows of text are row first
            // and from 0. In the first row of `start`, the 'w' at index 1 goes to board[2][1],
            // which is b8.
            gameState.board[column][row] = static_cast<int>(codes.find(rows[row - 1][column - 1]));
        }
    }
}

// Twelve men a side, all on squares whose column and row add up to an odd number; the squares with
// an even sum are the light ones. Column 1, row 1 is a8 and light; column 2, row 1 is b8 and holds
// a white man.
const std::vector<std::string> start = {".w.w.w.w", "w.w.w.w.", ".w.w.w.w", "........",
                                        "........", "b.b.b.b.", ".b.b.b.b", "b.b.b.b."};

// One case: the game as it stands, the keys pressed and the words expected. Columns and rows count
// from 1 at the top left, so 0, 0 for the chosen piece means that none is chosen. In `commands`,
// u, d, l and r move the cursor, c chooses, m moves the chosen piece to the cursor and n ends the
// turn.
struct Play {
    const char* what;
    std::vector<std::string> rows;
    int cursorColumn, cursorRow;
    int chosenColumn, chosenRow;
    int turn;
    int moved;
    int gameMode;
    const char* commands;
    const char* words; // after the last command
};

// Runs the main loop's steps until every command is used and a human is to move.
void RunCommands(const char* commands) {
    // The whole string is queued before the first pass, so the loop below can tell from the queue
    // whether a later command is still waiting.
    for (const char* key = commands; *key != '\0'; ++key) {
        pendingCommands.push_back(*key);
    }
    // The second condition keeps the passes going after the last command, so that an answer of the
    // computer is part of the words. A row with Black to move must therefore be MultiPlayer, or
    // passes would run until it is White's turn even with no command queued. With an empty string
    // and White to move, no pass is made at all.
    while (!pendingCommands.empty() ||
           (gameState.turn != White && settings.gameMode == SinglePlayer)) {
        MainLoopPass();
        if (!pendingCommands.empty()) {
            TakeWords(); // the words of every command but the last are not looked at here
        }
    }
}

// Holds no state of its own: the game, the settings and the describer are global, so a test has to
// set up everything its row depends on.
class DescriberPlay : public testing::TestWithParam<Play> {};

// Puts the row's position into the global game, lets the describer say it once and throws those
// words away, so that what is left after the commands is only what they caused. For ManStep the
// cursor is on column 3, row 4 and the chosen man on column 2, row 3, hence "b6 to c5".
TEST_P(DescriberPlay, SaysWhatTheCommandDid) {
    const Play& play = GetParam();
    ResetRecording();
    ResetDescriber();
    // A new game sets up its own position and cursor, so the row's values have to be written after
    // it.
    NewGame();
    SetBoard(play.rows);
    gameState.cursorColumn = play.cursorColumn;
    gameState.cursorRow = play.cursorRow;
    gameState.selectedColumn = play.chosenColumn;
    gameState.selectedRow = play.chosenRow;
    gameState.turn = play.turn;
    gameState.movedThisTurn = play.moved;
    settings.gameMode = play.gameMode;
    // The describer has to be told that the board is on the screen before the commands run. The
    // words this gives are dropped at once; otherwise they would stand in front of the expected
    // ones.
    DescribeBoardShown();
    TakeWords();
    RunCommands(play.commands);
    EXPECT_EQ(TakeWords(), std::string(play.words));
    EXPECT_EQ(TakeWords(), std::string()) << "the words are taken once";
}

// White moves down the screen (toward row 1 as printed), Black up.
const std::vector<std::string> kingRun = {"........", "W.......", "........", "..b.....",
                                          "........", "....b...", "........", "........"};
// The black man on c3 (column 3, row 6) can jump the white man on d4 (column 4, row 5) and land on
// the empty e5 (column 5, row 4). Its other way, b4, is a plain step.
const std::vector<std::string> blackTakes = {"........", "........", "........", "........",
                                             "...w....", "..b.....", "........", "........"};
// The white man on b2 (column 2, row 7) is one step from row 8, where it is crowned. A move to row
// 6 would be backwards for White.
const std::vector<std::string> nearCrown = {"........", "........", "........", "........",
                                            "........", "........", ".w......", "........"};

// The cursor wraps at all four edges, from 1 to 8 and back. In KingTakesTwo the king goes from
// column 1, row 2 to column 7, row 8 and passes c5 (3, 4) and e3 (5, 6), with an empty square
// behind each. In KingRefusedTandem the men stand on c5 and d4 with no gap between them, and the
// move is refused. In ChooseTwiceRefusedIsSaidAgain the words of the first c are already taken, so
// the second has to speak again with the same status.
const Play plays[] = {
    {"CursorDownOntoAMan", start, 1, 1, 0, 0, White, 0, SinglePlayer, "d", "a7, white man"},
    {"CursorRightOntoALightSquare", start, 1, 2, 0, 0, White, 0, SinglePlayer, "r",
     "b7, light square"},
    {"CursorOntoAnEmptySquare", start, 1, 5, 0, 0, White, 0, SinglePlayer, "r", "b4, empty square"},
    {"CursorWrapsUpToTheBottomRow", start, 1, 1, 0, 0, White, 0, SinglePlayer, "u",
     "a1, black man"},
    {"CursorWrapsLeftToTheLastColumn", start, 1, 1, 0, 0, White, 0, SinglePlayer, "l",
     "h8, white man"},
    {"CursorWrapsDownToTheTopRow", start, 2, 8, 0, 0, White, 0, SinglePlayer, "d", "b8, white man"},
    {"CursorWrapsRightToTheFirstColumn", start, 8, 6, 0, 0, White, 0, SinglePlayer, "r",
     "a3, black man"},
    {"CursorOntoTheChosenPiece", start, 1, 3, 2, 3, White, 0, SinglePlayer, "r",
     "b6, white man, chosen"},
    {"ChooseOwnMan", start, 2, 3, 0, 0, White, 0, SinglePlayer, "c",
     "b6, white man, chosen. Choosed unit!"},
    {"ChooseOwnKing", kingRun, 1, 2, 0, 0, White, 0, SinglePlayer, "c",
     "a7, white king, chosen. Choosed unit!"},
    {"ChooseEmptySquare", start, 1, 4, 0, 0, White, 0, SinglePlayer, "c",
     "On this place is no unit!"},
    {"ChooseEnemy", start, 1, 6, 0, 0, White, 0, SinglePlayer, "c",
     "This unit belongs to your enemy!"},
    {"ChooseTwiceRefusedIsSaidAgain", start, 1, 4, 0, 0, White, 0, SinglePlayer, "cc",
     "On this place is no unit!"},
    {"ManStep", start, 3, 4, 2, 3, White, 0, SinglePlayer, "m", "b6 to c5. Moved Unit!"},
    {"ManCapture", blackTakes, 5, 4, 3, 6, Black, 0, MultiPlayer, "m",
     "c3 to e5, takes d4. Move unit!"},
    {"ManCrowned", nearCrown, 1, 8, 2, 7, White, 0, SinglePlayer, "m",
     "b2 to a1, crowned king. Moved Unit!"},
    {"KingTakesTwo", kingRun, 7, 8, 1, 2, White, 0, SinglePlayer, "m",
     "a7 to g1, takes c5, takes e3. Moved unit!"},
    {"KingRefusedTandem",
     {"........", "W.......", "........", "..b.....", "...b....", "........", "........",
      "........"},
     6,
     7,
     1,
     2,
     White,
     0,
     SinglePlayer,
     "m",
     "You can't beat units tandemly!"},
    {"MoveOntoAPiece", start, 1, 2, 2, 3, White, 0, SinglePlayer, "m", "The place is not free!"},
    {"SecondMoveRefused", start, 1, 4, 2, 3, White, 1, SinglePlayer, "m",
     "You have already done your move!"},
    {"ManBackwardsRefused", nearCrown, 1, 6, 2, 7, White, 0, SinglePlayer, "m",
     "Please move foreward!"},
    {"EndTurnBeforeMoving", start, 1, 1, 0, 0, White, 0, SinglePlayer, "n", "First move a unit!"},
    {"EndTurnAgainstTheComputer", start, 3, 4, 2, 3, White, 0, SinglePlayer, "mn",
     "White to move. White 12 pieces, black 12 pieces. Computer Player not supported!"},
    {"EndTurnOfTwoPlayers", blackTakes, 5, 4, 3, 6, Black, 0, MultiPlayer, "mn",
     "White to move. White 0 pieces, black 1 piece. Player 1..."},
    {"WhiteHandsOverToBlack", start, 3, 4, 2, 3, White, 0, MultiPlayer, "mn",
     "Black to move. White 12 pieces, black 12 pieces. Player 2..."},
};

// GoogleTest makes the test's name from `what`, so it must be unique within the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, DescriberPlay, testing::ValuesIn(plays),
                         [](const testing::TestParamInfo<Play>& info) { return info.param.what; });

// The keys that only speak, after the commands before them: the last letter of `commands` is
// 'W' (where the player is) or 'M' (where the chosen piece can go).
class DescriberAsked : public DescriberPlay {};

// Same setup as for the commands, but the last letter is never queued: it only picks which
// describer function is called directly once the earlier commands have run.
TEST_P(DescriberAsked, SaysWhatWasAskedAndChangesNothing) {
    const Play& play = GetParam();
    ResetRecording();
    ResetDescriber();
    NewGame();
    SetBoard(play.rows);
    gameState.cursorColumn = play.cursorColumn;
    gameState.cursorRow = play.cursorRow;
    gameState.selectedColumn = play.chosenColumn;
    gameState.selectedRow = play.chosenRow;
    gameState.turn = play.turn;
    gameState.movedThisTurn = play.moved;
    settings.gameMode = play.gameMode;
    DescribeBoardShown();
    TakeWords();
    const std::string commands = play.commands;
    // For "mnW" this runs "mn"; for "M" alone it runs nothing, and the question is asked of the
    // position as set up.
    RunCommands(commands.substr(0, commands.size() - 1).c_str());
    TakeWords();
    // Copied after the commands, since those may change the game; only the question itself must
    // not.
    const GameState before = gameState;
    if (commands.back() == 'W') {
        DescribeWhere();
    } else {
        DescribeTargets();
    }
    EXPECT_EQ(TakeWords(), std::string(play.words));
    // Comparing the whole structure byte by byte catches a change to any field without naming the
    // fields here.
    EXPECT_EQ(std::memcmp(&before, &gameState, sizeof before), 0) << "the game changed";
}

// clang-format off
const Play asked[] = {
    {"TargetsOfAKingWithCaptures", kingRun, 1, 1, 1, 2, White, 0, SinglePlayer, "M",
     "a7 to b8; to b6; to d4, takes c5; to f2, takes c5, takes e3; to g1, takes c5, takes e3"},
    {"TargetsOfAManWithACapture", blackTakes, 1, 1, 3, 6, Black, 0, MultiPlayer, "M",
     "c3 to e5, takes d4; to b4"},
    {"TargetsOfAManThatCannotMove", start, 1, 1, 1, 2, White, 0, SinglePlayer, "M", "a7 cannot move"},
    {"TargetsWithNothingChosen", start, 1, 1, 0, 0, White, 0, SinglePlayer, "M",
     "No piece chosen: Space chooses the piece under the cursor"},
    {"TargetsAfterTheMove", start, 3, 4, 2, 3, White, 0, SinglePlayer, "mM", "Moved: N ends the turn"},
    {"WhereWithTheChosenPieceElsewhere", start, 1, 1, 2, 3, White, 0, SinglePlayer, "W",
     "White to move. White 12 pieces, black 12 pieces. Cursor on a8, light square. Chosen piece b6"},
    {"WhereAfterAMove", start, 3, 4, 2, 3, White, 0, SinglePlayer, "mW",
     "White to move. White 12 pieces, black 12 pieces. Cursor on c5, white man, chosen. "
     "Last move: b6 to c5. Moved: N ends the turn"},
    {"WhereAfterTheTurnEnded", blackTakes, 5, 4, 3, 6, Black, 0, MultiPlayer, "mnW",
     "White to move. White 0 pieces, black 1 piece. Cursor on e5, black man. Last move: c3 to e5, "
     "takes d4"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Keys, DescriberAsked, testing::ValuesIn(asked),
                         [](const testing::TestParamInfo<Play>& info) { return info.param.what; });

// Where the player is on each screen; a new game forgets the last move.
TEST(DescriberScreens, WhereOnEveryScreen) {
    // Where the player is can be asked again after the screen's own words were taken: the answer
    // is built from the current screen and settings, not from words still waiting.
    ResetDescriber();
    NewGame();
    DescribeTitle();
    TakeWords();
    DescribeWhere();
    EXPECT_STREQ(TakeWords(), "Tovrik. Press Return to start.");
    settings.menuSelection = 3;
    DescribeGameMenu();
    TakeWords();
    DescribeWhere();
    EXPECT_STREQ(TakeWords(), "Game menu. Save Game, 3 of 6");
    settings.menuSelection = 3;
    settings.gameMode = MultiPlayer;
    settings.fullscreen = 0;
    DescribeSettings(320);
    TakeWords();
    DescribeWhere();
    EXPECT_STREQ(TakeWords(),
                 "Settings. Fullscreen: Off, 3 of 4. Exit, 4 of 4, returns to the game menu");
    // The settings are still on the screen here, so the question about the chosen piece gets this
    // answer although a game exists behind them.
    DescribeTargets();
    EXPECT_STREQ(TakeWords(), "No board on the screen");

    // Makes a real move, b6 to c5, so that there is a last move to forget. After the second
    // NewGame the answer must have neither "Last move" nor a chosen piece, and the cursor is back
    // on a8.
    SetBoard(start);
    gameState.cursorColumn = 3;
    gameState.cursorRow = 4;
    gameState.selectedColumn = 2;
    gameState.selectedRow = 3;
    DescribeBoardShown();
    TakeWords();
    RunCommands("m");
    TakeWords();
    NewGame();
    DescribeBoardShown();
    TakeWords();
    DescribeWhere();
    EXPECT_STREQ(TakeWords(), "White to move. White 12 pieces, black 12 pieces. Cursor on a8, "
                              "light square");
}

TEST(DescriberScreens, TitleLoadingAndTheBoard) {
    ResetDescriber();
    NewGame();
    gameState.selectedColumn = 0;
    gameState.selectedRow = 0;
    DescribeTitle();
    EXPECT_STREQ(TakeWords(), "Tovrik. Press Return to start.");
    DescribeLoading();
    EXPECT_STREQ(TakeWords(), "Loading");
    EXPECT_EQ(DescribedScreen(), LoadingScreen);
    DescribeBoardShown();
    // The words about the board have not been taken yet, so the status is added behind them and
    // both come out in one go.
    DescribeStatus("Game not saved!");
    EXPECT_STREQ(TakeWords(),
                 "White to move. White 12 pieces, black 12 pieces. Cursor on a8, light "
                 "square. Game not saved!");
    DescribeEnd();
    EXPECT_STREQ(TakeWords(), "The game has ended. Start again: press Return.");
}

// Each screen names itself once; then the item under the arrow with its place, and every
// setting's new value.
TEST(DescriberScreens, MenuAndSettings) {
    ResetDescriber();
    settings.gameMode = SinglePlayer;
    settings.fullscreen = 0;
    // The steps build on each other: the words of a step are what changed since the one before, so
    // adding, removing or moving a step changes what its neighbours should expect. In "resolution
    // switched" both the width (320 to 800) and the arrow (2 to 1) change, and the new value is
    // said before the item now under the arrow.
    const struct {
        const char* what;
        int selection, gameMode, width, fullscreen;
        bool settingsScreen;
        const char* words;
    } steps[] = {
        {"menu opens", 1, SinglePlayer, 320, 0, false, "Game menu. Return to Game, 1 of 6"},
        {"drawn again unchanged", 1, SinglePlayer, 320, 0, false, ""},
        {"up wraps", 6, SinglePlayer, 320, 0, false, "Exit Game, 6 of 6"},
        {"down wraps", 1, SinglePlayer, 320, 0, false, "Return to Game, 1 of 6"},
        {"to Load Game", 4, SinglePlayer, 320, 0, false, "Load Game, 4 of 6"},
        {"settings open", 1, SinglePlayer, 320, 0, true, "Settings. Mode: Singleplayer, 1 of 4"},
        {"mode switched", 1, MultiPlayer, 320, 0, true, "Mode: Multiplayer"},
        {"to resolution", 2, MultiPlayer, 320, 0, true, "Resolution: 320x240, 2 of 4"},
        {"resolution switched", 1, MultiPlayer, 800, 0, true,
         "Resolution: 800x600. Mode: Multiplayer, 1 of 4"},
        {"to full screen", 3, MultiPlayer, 800, 0, true, "Fullscreen: Off, 3 of 4"},
        {"full screen on", 3, MultiPlayer, 800, 1, true, "Fullscreen: On"},
        {"to exit", 4, MultiPlayer, 800, 1, true, "Exit, 4 of 4"},
        {"back in the menu", 5, MultiPlayer, 800, 1, false, "Game menu. Config, 5 of 6"},
    };
    for (const auto& step : steps) {
        settings.menuSelection = step.selection;
        settings.gameMode = step.gameMode;
        settings.fullscreen = step.fullscreen;
        if (step.settingsScreen) {
            DescribeSettings(step.width);
        } else {
            DescribeGameMenu();
        }
        // An unchanged redraw must give an empty string, so a menu can be described each time it
        // is drawn without repeating itself.
        EXPECT_STREQ(TakeWords(), step.words) << step.what;
    }
    EXPECT_EQ(BoardTable(), "") << "no board table while a menu is shown";
}

// The table for screen readers: the caption, then the 64 squares from the top left.
TEST(DescriberScreens, BoardTableMarksTheCursorAndTheChosenPiece) {
    ResetDescriber();
    NewGame();
    SetBoard(blackTakes);
    gameState.turn = Black;
    gameState.cursorColumn = 5;
    gameState.cursorRow = 4;
    gameState.selectedColumn = 3;
    gameState.selectedRow = 6;
    // The counts are those of the board, whatever the game's counters hold.
    gameState.whitePieceCount = 5;
    gameState.blackPieceCount = 0;
    DescribeBoardShown();
    std::vector<std::string> lines;
    std::istringstream table(BoardTable());
    for (std::string line; std::getline(table, line);) {
        lines.push_back(line);
    }
    // One caption and 64 squares. The square at a column and row is at (row - 1) * 8 + column, as
    // the caption takes index 0: e5 is column 5, row 4, so 3 * 8 + 5 = 29.
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], "Black to move. White 1 piece, black 1 piece");
    EXPECT_EQ(lines[1], "a8, light square");
    EXPECT_EQ(lines[2], "b8, empty square");
    // Marks add up on one square: e5 is empty, holds the cursor and is where the capture lands.
    EXPECT_EQ(lines[(4 - 1) * 8 + 5], "e5, empty square, cursor, can go here");
    EXPECT_EQ(lines[(5 - 1) * 8 + 4], "d4, white man");
    EXPECT_EQ(lines[(5 - 1) * 8 + 2], "b4, empty square, can go here");
    EXPECT_EQ(lines[(6 - 1) * 8 + 3], "c3, black man, chosen");
    EXPECT_EQ(lines[(6 - 1) * 8 + 5], "e3, empty square");
    EXPECT_EQ(lines[64], "h1, light square");

    // The move made is named in the caption, and the piece that moved may go nowhere more.
    gameState.movedThisTurn = 0;
    // Only the move is made and the turn is not ended, so the caption still has Black to move, now
    // with the captured man gone from the count.
    RunCommands("m");
    TakeWords();
    std::istringstream after(BoardTable());
    std::string caption, cell;
    std::getline(after, caption);
    EXPECT_EQ(caption,
              "Black to move. White 0 pieces, black 1 piece. Last move: c3 to e5, takes d4");
    while (std::getline(after, cell)) {
        EXPECT_EQ(cell.find("can go here"), std::string::npos) << cell;
    }
}

// The computer's turn in words: after White's end of turn, its move as a player's move is
// said, then whose turn it is, the counts and the status line; without a move, the turn and the
// status line that says so.
TEST(DescriberComputer, SaysTheComputersMoveAfterWhitesEndOfTurn) {
    // clang-format off
    const struct {
        // The four numbers of an answer are from column, from row, to column, to row: 4, 5, 2, 3
        // is d4 to b6, which jumps the white man on c5 (3, 4) and brings White from 2 pieces to 1.
        // The number before them is 1 with a move and 0 without.
        const char* what;
        ComputerAnswer answer;
        const char* words;
    } cases[] = {
        {"a capture", {1, {4, 5, 2, 3}},
         "Black to move. White 2 pieces, black 1 piece. Computer: d4 to b6, takes c5. White to "
         "move. White 1 piece, black 1 piece. Player 1..."},
        {"no move", {0, {0, 0, 0, 0}},
         "Black to move. White 2 pieces, black 1 piece. White to move. White 2 pieces, black 1 "
         "piece. Computer can't move any unit!"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRecording();
        ResetDescriber();
        NewGame();
        SetBoard({".w......", "........", "........", "..w.....", "...b....", "........",
                  "........", "........"});
        gameState.cursorColumn = 1;
        gameState.cursorRow = 2;
        gameState.selectedColumn = 2;
        gameState.selectedRow = 1;
        settings.gameMode = SinglePlayer;
        computerLevel = 3;
        // The answer must be waiting before the commands run, because RunCommands also plays the
        // computer's turn before it returns.
        computerAnswers.push_back(c.answer);
        DescribeBoardShown();
        TakeWords();
        // Keeps whatever the passes print out of the test log. The capture has to be ended in each
        // round, as GoogleTest allows only one at a time.
        testing::internal::CaptureStdout();
        // White's step from b8 to a7 is not in the expected words: they are taken while n is still
        // queued, so the text starts with the end of the turn.
        RunCommands("mn");
        testing::internal::GetCapturedStdout();
        // The level is global and the rows of `plays` do not set it, while one of them expects
        // "Computer Player not supported!", so it must not stay at 3.
        computerLevel = 0;
        EXPECT_EQ(TakeWords(), std::string(c.words));
    }
}

// The letter comes from the column and the digit is 9 minus the row: column 3, row 6 is c3.
// Outside 1 to 8 the name is empty, which covers the 0, 0 of a piece not chosen.
TEST(DescriberScreens, SquareNamesAsOnAPrintedBoard) {
    EXPECT_EQ(SquareName(1, 1), "a8");
    EXPECT_EQ(SquareName(3, 6), "c3");
    EXPECT_EQ(SquareName(8, 8), "h1");
    EXPECT_EQ(SquareName(0, 0), "");
    EXPECT_EQ(SquareName(9, 1), "");
}

} // namespace
