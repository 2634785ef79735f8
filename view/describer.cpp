// The screen in words. Each screen names itself once when it appears; after that only what
// changes is said: the menu item under the arrow, a setting's new value, the cursor's square,
// a move, whose turn it is, and the status text that the screen ends up showing.
#include "view/describer.h"

#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "engine/engine.h"
#include "rules/board.h"

namespace {

const char* const menuItemNames[] = {"",          "Return to Game", "New Game", "Save Game",
                                     "Load Game", "Config",         "Exit Game"};
const int menuItemCount = 6;
const char* const settingNames[] = {"", "Mode", "Resolution", "Fullscreen", "Exit"};
const int settingCount = 4;

// What the words have told so far, and what is still to be said.
struct Describer {
    ShownScreen screen;
    // The menu or settings item and the setting values last told.
    int toldSelection;
    int toldMode;
    int toldWidth;
    int toldFullscreen;
    // The command read and the game as it was before it, until its words are made.
    char command;
    GameState before;
    // Words of screens shown since the last take, and the last status text shown.
    std::string parts;
    std::string status;
    bool statusShown;
    std::string taken;
    // The last move's words and the board it left: the move is told while the board is still
    // the one it left (a new game or a loaded one is another board).
    std::string lastMove;
    Board lastMoveBoard;
};

Describer describer = {NoScreen, 0, 0, 0, 0, 0, {}, "", "", false, "", "", {}};

// Adds a sentence: a full stop goes between two unless the first already ends in one.
void Append(std::string& words, const std::string& sentence) {
    if (sentence.empty()) {
        return;
    }
    if (!words.empty()) {
        const char last = words.back();
        words += last == '.' || last == '!' || last == '?' ? " " : ". ";
    }
    words += sentence;
}

const char* SideName(int turn) {
    return turn == White ? "White" : "Black";
}

std::string Place(int item, int count) {
    return ", " + std::to_string(item) + " of " + std::to_string(count);
}

std::string MenuItemWords(int item) {
    if (item < 1 || item > menuItemCount) {
        return "";
    }
    return menuItemNames[item] + Place(item, menuItemCount);
}

const char* ModeValue(int gameMode) {
    return gameMode == SinglePlayer ? "Singleplayer" : "Multiplayer";
}

const char* ResolutionValue(int screenWidth) {
    return screenWidth == 800 ? "800x600" : "320x240";
}

const char* FullscreenValue(int fullscreen) {
    return fullscreen == 1 ? "On" : "Off";
}

// "Mode: Multiplayer": a setting with the value that the screen shows.
std::string SettingValueWords(int item) {
    std::string words = settingNames[item];
    switch (item) {
    case 1:
        return words + ": " + ModeValue(describer.toldMode);
    case 2:
        return words + ": " + ResolutionValue(describer.toldWidth);
    case 3:
        return words + ": " + FullscreenValue(describer.toldFullscreen);
    default:
        return words;
    }
}

std::string SettingItemWords(int item) {
    if (item < 1 || item > settingCount) {
        return "";
    }
    return SettingValueWords(item) + Place(item, settingCount);
}

const char* PieceWords(int code) {
    switch (code) {
    case WhiteMan:
        return "white man";
    case WhiteKing:
        return "white king";
    case BlackMan:
        return "black man";
    case BlackKing:
        return "black king";
    default:
        return "empty square";
    }
}

std::string Pieces(int count) {
    return std::to_string(count) + (count == 1 ? " piece" : " pieces");
}

// The pieces that stand on the board, as the screen shows them. The game's own counters are
// no count of them: they start at 8 for a side of 12 men and keep one digit in a saved game.
std::string CountWords() {
    int white = 0, black = 0;
    for (int column = 1; column <= 8; ++column) {
        for (int row = 1; row <= 8; ++row) {
            white += IsOwnPiece(White, gameState.board[column][row]);
            black += IsOwnPiece(Black, gameState.board[column][row]);
        }
    }
    return "White " + Pieces(white) + ", black " + Pieces(black);
}

std::string TurnWords() {
    return std::string(SideName(gameState.turn)) + " to move. " + CountWords();
}

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// "c3 to e5, takes d4": the move that the command made, read from the board before and after
// it; the squares captured are those on the way that held a piece before and hold none now.
std::string MoveWords(const GameState& before) {
    const int fromColumn = before.selectedColumn, fromRow = before.selectedRow;
    const int toColumn = gameState.lastMovedColumn, toRow = gameState.lastMovedRow;
    if (!IsOnBoard(fromColumn, fromRow) || !IsOnBoard(toColumn, toRow) ||
        !IsSameDiagonal(fromColumn, fromRow, toColumn, toRow)) {
        return "";
    }
    std::string words = SquareName(fromColumn, fromRow) + " to " + SquareName(toColumn, toRow);
    const int columnStep = Sign(toColumn - fromColumn), rowStep = Sign(toRow - fromRow);
    for (int column = fromColumn + columnStep, row = fromRow + rowStep; column != toColumn;
         column += columnStep, row += rowStep) {
        if (before.board[column][row] != Empty && gameState.board[column][row] == Empty) {
            words += ", takes " + SquareName(column, row);
        }
    }
    const int moved = before.board[fromColumn][fromRow];
    const int landed = gameState.board[toColumn][toRow];
    if ((moved == WhiteMan && landed == WhiteKing) || (moved == BlackMan && landed == BlackKing)) {
        words += ", crowned king";
    }
    return words;
}

// Stands for the computer's turn where the command read last is kept; no key gives it.
const char computerTurn = '*';

// "Computer: f6 to e5. White to move. ...": the computer's move, if it made one, and whose
// turn it is once its turn has ended.
std::string ComputerWords(const GameState& before) {
    std::string words;
    if (std::memcmp(before.board, gameState.board, sizeof(Board)) != 0) {
        Append(words, "Computer: " + MoveWords(before));
    }
    if (gameState.turn == White) {
        Append(words, TurnWords());
    }
    return words;
}

// The words of the command read last, from the game as it was before and as it is now.
std::string CommandWords() {
    const GameState& before = describer.before;
    switch (describer.command) {
    case computerTurn:
        return ComputerWords(before);
    case 'u':
    case 'd':
    case 'l':
    case 'r':
        return SquareWords(gameState.cursorColumn, gameState.cursorRow);
    case 'c':
        // Chosen: the square with its piece; refused: the status text says why.
        if (gameState.selectedColumn == gameState.cursorColumn &&
            gameState.selectedRow == gameState.cursorRow && describer.statusShown &&
            describer.status == "Choosed unit!") {
            return SquareWords(gameState.cursorColumn, gameState.cursorRow);
        }
        return "";
    case 'm':
        if (before.movedThisTurn == 0 && gameState.movedThisTurn == 1) {
            describer.lastMove = MoveWords(before);
            std::memcpy(describer.lastMoveBoard, gameState.board, sizeof(Board));
            return describer.lastMove;
        }
        return "";
    case 'n':
        return before.movedThisTurn == 1 && gameState.movedThisTurn == 0 ? TurnWords() : "";
    default:
        return "";
    }
}

std::string LastMoveWords() {
    if (describer.lastMove.empty() ||
        std::memcmp(describer.lastMoveBoard, gameState.board, sizeof(Board)) != 0) {
        return "";
    }
    return "Last move: " + describer.lastMove;
}

// Whether the chosen piece is one that may still move this turn: the side to move's own, on a
// turn without a move yet.
bool ChosenCanMove() {
    const int column = gameState.selectedColumn, row = gameState.selectedRow;
    return IsOnBoard(column, row) && gameState.movedThisTurn == 0 &&
           IsOwnPiece(static_cast<Side>(gameState.turn == White ? White : Black),
                      gameState.board[column][row]);
}

// The moves of the chosen piece by the game's rules, in the order of their target squares
// (row by row from the top); none when it may not move.
int ChosenMoves(EngineMove* moves) {
    if (!ChosenCanMove()) {
        return 0;
    }
    EngineMove all[MaxEngineMoves];
    const Side side = gameState.turn == White ? White : Black;
    const int count = ListEngineMoves(gameState.board, side, all);
    int kept = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            for (int i = 0; i < count; ++i) {
                if (all[i].fromColumn == gameState.selectedColumn &&
                    all[i].fromRow == gameState.selectedRow && all[i].toColumn == column &&
                    all[i].toRow == row) {
                    moves[kept++] = all[i];
                    break;
                }
            }
        }
    }
    return kept;
}

// "to e3, takes d4": a move of the chosen piece, with the enemy pieces on its way.
std::string TargetWords(const EngineMove& move) {
    std::string words = "to " + SquareName(move.toColumn, move.toRow);
    const int columnStep = Sign(move.toColumn - move.fromColumn);
    const int rowStep = Sign(move.toRow - move.fromRow);
    const Side side = gameState.turn == White ? White : Black;
    for (int column = move.fromColumn + columnStep, row = move.fromRow + rowStep;
         column != move.toColumn; column += columnStep, row += rowStep) {
        if (IsEnemyPiece(side, gameState.board[column][row])) {
            words += ", takes " + SquareName(column, row);
        }
    }
    return words;
}

std::string WhereWords() {
    switch (describer.screen) {
    case TitleScreen:
        return "Tovrik. Press Return to start.";
    case LoadingScreen:
        return "Loading";
    case GameMenuScreen:
        return "Game menu. " + MenuItemWords(describer.toldSelection);
    case SettingsScreen:
        return "Settings. " + SettingItemWords(describer.toldSelection) +
               ". Exit, 4 of 4, returns to the game menu";
    case PlayScreen: {
        std::string words = TurnWords();
        Append(words, "Cursor on " + SquareWords(gameState.cursorColumn, gameState.cursorRow));
        // The chosen piece where the cursor's words have not told it.
        const int column = gameState.selectedColumn, row = gameState.selectedRow;
        if (IsOnBoard(column, row) && gameState.board[column][row] != Empty &&
            (column != gameState.cursorColumn || row != gameState.cursorRow)) {
            Append(words, "Chosen piece " + SquareName(column, row));
        }
        Append(words, LastMoveWords());
        if (gameState.movedThisTurn == 1) {
            Append(words, "Moved: N ends the turn");
        }
        return words;
    }
    case EndScreen:
        return "The game has ended. Start again: press Return.";
    default:
        return "";
    }
}

} // namespace

void DescribeWhere() {
    Append(describer.parts, WhereWords());
}

void DescribeTargets() {
    if (describer.screen != PlayScreen) {
        Append(describer.parts, "No board on the screen");
        return;
    }
    if (gameState.movedThisTurn == 1) {
        Append(describer.parts, "Moved: N ends the turn");
        return;
    }
    if (!ChosenCanMove()) {
        Append(describer.parts, "No piece chosen: Space chooses the piece under the cursor");
        return;
    }
    EngineMove moves[MaxEngineMoves];
    const int count = ChosenMoves(moves);
    std::string words = SquareName(gameState.selectedColumn, gameState.selectedRow);
    if (count == 0) {
        Append(describer.parts, words + " cannot move");
        return;
    }
    for (int i = 0; i < count; ++i) {
        words += (i == 0 ? " " : "; ") + TargetWords(moves[i]);
    }
    Append(describer.parts, words);
}

void DescribeTitle() {
    describer.screen = TitleScreen;
    Append(describer.parts, "Tovrik. Press Return to start.");
}

void DescribeLoading() {
    describer.screen = LoadingScreen;
    Append(describer.parts, "Loading");
}

void DescribeBoardShown() {
    describer.screen = PlayScreen;
    Append(describer.parts, TurnWords());
    Append(describer.parts,
           "Cursor on " + SquareWords(gameState.cursorColumn, gameState.cursorRow));
}

void DescribeGameMenu() {
    const int selection = settings.menuSelection;
    if (describer.screen != GameMenuScreen) {
        describer.screen = GameMenuScreen;
        Append(describer.parts, "Game menu");
    } else if (selection == describer.toldSelection) {
        return;
    }
    describer.toldSelection = selection;
    Append(describer.parts, MenuItemWords(selection));
}

void DescribeSettings(int screenWidth) {
    const int selection = settings.menuSelection;
    const bool entered = describer.screen != SettingsScreen;
    const bool modeChanged = !entered && settings.gameMode != describer.toldMode;
    const bool widthChanged = !entered && screenWidth != describer.toldWidth;
    const bool fullscreenChanged = !entered && settings.fullscreen != describer.toldFullscreen;
    describer.screen = SettingsScreen;
    describer.toldMode = settings.gameMode;
    describer.toldWidth = screenWidth;
    describer.toldFullscreen = settings.fullscreen;
    if (entered) {
        Append(describer.parts, "Settings");
    }
    if (modeChanged) {
        Append(describer.parts, SettingValueWords(1));
    }
    if (widthChanged) {
        Append(describer.parts, SettingValueWords(2));
    }
    if (fullscreenChanged) {
        Append(describer.parts, SettingValueWords(3));
    }
    // After a resolution switch the screen starts over with the arrow on Mode.
    if (entered || widthChanged || selection != describer.toldSelection) {
        Append(describer.parts, SettingItemWords(selection));
    }
    describer.toldSelection = selection;
}

void DescribeEnd() {
    describer.screen = EndScreen;
    describer.command = 0;
    describer.statusShown = false;
    Append(describer.parts, "The game has ended. Start again: press Return.");
}

void DescribeCommand(char key) {
    describer.command = key;
    describer.before = gameState;
}

void DescribeComputerMove() {
    // The words of White's end of turn come first when nobody has taken them yet.
    if (describer.command != 0) {
        Append(describer.parts, CommandWords());
    }
    describer.command = computerTurn;
    describer.before = gameState;
}

void DescribeStatus(const char* text) {
    describer.status = text;
    describer.statusShown = true;
}

const char* TakeWords() {
    describer.taken.clear();
    // The computer's turn follows the words of White's end of turn, kept among the parts.
    if (describer.command == computerTurn) {
        Append(describer.parts, CommandWords());
        describer.command = 0;
    }
    if (describer.command != 0) {
        Append(describer.taken, CommandWords());
        describer.command = 0;
    }
    Append(describer.taken, describer.parts);
    if (describer.statusShown) {
        Append(describer.taken, describer.status);
    }
    describer.parts.clear();
    describer.statusShown = false;
    return describer.taken.c_str();
}

ShownScreen DescribedScreen() {
    return describer.screen;
}

void ResetDescriber() {
    describer = {NoScreen, 0, 0, 0, 0, 0, {}, "", "", false, "", "", {}};
}

std::string SquareName(int column, int row) {
    if (!IsOnBoard(column, row)) {
        return "";
    }
    return {static_cast<char>('a' + column - 1), static_cast<char>('0' + 9 - row)};
}

namespace {

// Appends a square's words to `words`; the board table appends 64 of them at every wait.
void AppendSquareWords(std::string& words, int column, int row) {
    words += static_cast<char>('a' + column - 1);
    words += static_cast<char>('0' + 9 - row);
    words += ", ";
    if (!IsDarkSquare(column, row)) {
        words += "light square";
        return;
    }
    words += PieceWords(gameState.board[column][row]);
    if (column == gameState.selectedColumn && row == gameState.selectedRow &&
        gameState.board[column][row] != Empty) {
        words += ", chosen";
    }
}

} // namespace

std::string SquareWords(int column, int row) {
    std::string words;
    if (IsOnBoard(column, row)) {
        AppendSquareWords(words, column, row);
    }
    return words;
}

std::string BoardTable() {
    if (describer.screen != PlayScreen) {
        return "";
    }
    std::string table = TurnWords();
    Append(table, LastMoveWords());
    table.reserve(2048);
    EngineMove moves[MaxEngineMoves];
    const int count = ChosenMoves(moves);
    int next = 0; // the moves come in the table's order
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            table += '\n';
            AppendSquareWords(table, column, row);
            if (column == gameState.cursorColumn && row == gameState.cursorRow) {
                table += ", cursor";
            }
            if (next < count && moves[next].toColumn == column && moves[next].toRow == row) {
                table += ", can go here";
                ++next;
            }
        }
    }
    return table;
}
