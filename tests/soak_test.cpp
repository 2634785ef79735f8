// Random play through the real game, game after game (a few hundred in the default 40 s,
// thousands in a longer run): commands and menu visits (new game, save, load, one or two
// players, resolution and full-screen switches) go through the real main loop, turn controller,
// move rules, menus, saved game, board view and keyboard readers under SDL's dummy video driver.
// Only where the key presses come from is scripted: whenever a keyboard reader finds SDL's queue
// empty, SDL_PollEvent (defined below, in front of SDL's own) fills it with the next batch, so
// every read gets exactly one batch. Only one present in twenty reaches SDL's (invisible) dummy
// window: copying the whole screen there is nine tenths of the work, and drawing on the screen
// surface stays whole.
//
// Before every command the test checks the position that the previous one left, on its own
// terms rather than through the game's code: every piece on a dark square, row and column 0
// empty, the cursor on the board, flags 0 or 1, counters 0..9; no piece created from nothing;
// counters lowered exactly by the pieces captured; New Game, Save and Load doing just that.
//
// TOVRIK_SOAK_SEED=n replays a run (the seed is printed first). The run ends after
// TOVRIK_SOAK_SECONDS (default 40; longer, up to three times, until it has seen a capture, a
// crowning and a load) or TOVRIK_SOAK_GAMES games, whichever comes first; the same
// seed gives the same commands however long the run. TOVRIK_SOAK_SAVES=directory keeps a copy
// of every file the game saved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "rules/turn_controller.h"
#include "menus/game_menu.h"
#include "menus/settings_screen.h"
#include "rules/board.h"
#include "tests/support/game_fixture.h"
#include "tests/support/saved_game_directory.h"
#include "view/keyboard.h"

namespace fs = std::filesystem;

namespace {

// Where the next batch of key presses goes: the command reader of the turn step, the game
// menu's reader or the settings screen's.
enum Place { InPlay, InGameMenu, InSettings };

// What the run has done, for the closing report.
struct Figures {
    long commands = 0;  // batches that decided a command or a menu key
    long games = 1;     // the first one, then every New Game and every successful Load
    long moves = 0;     // commands that changed the board
    long captures = 0;  // pieces taken
    long crownings = 0; // men that became kings
    long menuVisits = 0;
    long saves = 0;
    long loads = 0;
    long modeSwitches = 0;
    long resolutionSwitches = 0;
    long fullscreenToggles = 0;
    long noiseEvents = 0; // releases, mouse, unmapped keys and close requests among the keys
    long waitingBatches = 0;
};

struct Soak {
    unsigned long long seed = 0;
    long gamesWanted = 0;
    long secondsWanted = 0;
    long presents = 0;
    std::string savesCopyDirectory;
    std::mt19937_64 random;
    bool running = false;
    bool batchJustEnded = false;
    Place place = InGameMenu;
    // The command that the last batch decided (0: none, the reader still waits), where it was
    // read and the position it was read in.
    char lastKey = 0;
    Place lastPlace = InGameMenu;
    GameState before{};
    // A menu visit: the position when it opened, and the item that ended it (0 while open).
    GameState visitStart{};
    int visitOutcome = 0;
    // Menu items still to carry out, in order; settings items while the settings screen is up.
    std::deque<int> menuPlan;
    // Commands still to give for the move being played.
    std::deque<char> movePlan;
    int movesThisGame = 0;
    int gameLength = 40;
    long decidedInPass = 0;
    bool haveSave = false;
    GameState saved{};
    Figures figures;
} soak;

[[noreturn]] void Fail(const std::string& problem) {
    std::fprintf(stderr,
                 "soak: %s\n  after command %ld of game %ld; replay with TOVRIK_SOAK_SEED=%llu\n",
                 problem.c_str(), soak.figures.commands, soak.figures.games, soak.seed);
    std::fflush(stderr);
    std::abort();
}

// Exit Game ends the process with status 0, which would pass for a finished test.
void RefuseExitDuringSoak() {
    if (soak.running) {
        std::fprintf(stderr,
                     "soak: the game ended the process in the middle of the run (seed "
                     "%llu)\n",
                     soak.seed);
        std::_Exit(1);
    }
}

int Between(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(soak.random);
}

bool Chance(double p) {
    return std::uniform_real_distribution<double>(0, 1)(soak.random) < p;
}

// --- The position, judged without the game's code ----------------------------------------

bool InRange(int value, int low, int high) {
    return value >= low && value <= high;
}

bool Dark(int column, int row) {
    return (column + row) % 2 == 1;
}

bool WhitePiece(int code) {
    return code == WhiteMan || code == WhiteKing;
}

bool BlackPiece(int code) {
    return code == BlackMan || code == BlackKing;
}

bool Owns(int side, int code) {
    return side == White ? WhitePiece(code) : BlackPiece(code);
}

std::string SanityProblem(const GameState& s) {
    for (int column = 0; column <= 8; ++column) {
        for (int row = 0; row <= 8; ++row) {
            const int code = s.board[column][row];
            const bool played = column >= 1 && row >= 1;
            if (!InRange(code, Empty, BlackKing) ||
                (code != Empty && !(played && Dark(column, row)))) {
                return "square (" + std::to_string(column) + ", " + std::to_string(row) +
                       ") holds " + std::to_string(code);
            }
        }
    }
    const struct {
        const char* name;
        int value, low, high;
    } fields[] = {{"turn", s.turn, 1, 2},
                  {"cursorColumn", s.cursorColumn, 1, 8},
                  {"cursorRow", s.cursorRow, 1, 8},
                  {"selectedColumn", s.selectedColumn, 0, 8},
                  {"selectedRow", s.selectedRow, 0, 8},
                  {"movedThisTurn", s.movedThisTurn, 0, 1},
                  {"capturedThisTurn", s.capturedThisTurn, 0, 1},
                  {"lastMovedColumn", s.lastMovedColumn, 0, 8},
                  {"lastMovedRow", s.lastMovedRow, 0, 8},
                  {"whitePieceCount", s.whitePieceCount, 0, 9},
                  {"blackPieceCount", s.blackPieceCount, 0, 9}};
    for (const auto& f : fields) {
        if (!InRange(f.value, f.low, f.high)) {
            return std::string(f.name) + " is " + std::to_string(f.value);
        }
    }
    return "";
}

bool SameStored(const GameState& a, const GameState& b) {
    return std::memcmp(a.board, b.board, sizeof a.board) == 0 && a.turn == b.turn &&
           a.whitePieceCount == b.whitePieceCount && a.blackPieceCount == b.blackPieceCount &&
           a.lastMovedColumn == b.lastMovedColumn && a.lastMovedRow == b.lastMovedRow &&
           a.movedThisTurn == b.movedThisTurn && a.capturedThisTurn == b.capturedThisTurn;
}

// The saved-game text: eight rows of eight digits with a line end each, then the seven
// trailing digits.
std::string FileText(const GameState& s) {
    std::string text;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            text += static_cast<char>('0' + s.board[column][row]);
        }
        text += '\n';
    }
    for (int value : {s.turn, s.whitePieceCount, s.blackPieceCount, s.lastMovedColumn,
                      s.lastMovedRow, s.movedThisTurn, s.capturedThisTurn}) {
        text += static_cast<char>('0' + value);
    }
    return text;
}

// In one-player mode Black's turn is handed straight back to White before the next read.
int TurnAtNextRead(int turn) {
    return turn == Black && settings.gameMode == SinglePlayer ? White : turn;
}

// --- Checks of what one command did --------------------------------------------------------

// A command of the side to move changed only what a move may change.
void CheckPlayCommand(const GameState& b, const GameState& a, char key) {
    const int side = b.turn;
    const int enemy = side == White ? Black : White;
    int vacated = 0;
    int vacatedCode = Empty;
    int occupied = 0;
    int occupiedCode = Empty;
    int occupiedRow = 0;
    int taken = 0;
    for (int column = 1; column <= 8; ++column) {
        for (int row = 1; row <= 8; ++row) {
            const int was = b.board[column][row];
            const int is = a.board[column][row];
            if (was == is) {
                continue;
            }
            if (Owns(side, was) && is == Empty) {
                ++vacated;
                vacatedCode = was;
            } else if (was == Empty && Owns(side, is)) {
                ++occupied;
                occupiedCode = is;
                occupiedRow = row;
            } else if (Owns(enemy, was) && is == Empty) {
                ++taken;
            } else {
                Fail("command '" + std::string(1, key) + "' turned square (" +
                     std::to_string(column) + ", " + std::to_string(row) + ") from " +
                     std::to_string(was) + " into " + std::to_string(is));
            }
        }
    }
    const bool moved = vacated + occupied + taken > 0;
    if (moved && (key != MoveUnit || vacated != 1 || occupied != 1 || b.movedThisTurn != 0)) {
        Fail("command '" + std::string(1, key) + "' vacated " + std::to_string(vacated) +
             " and filled " + std::to_string(occupied) + " squares");
    }
    // A man arrives as a man, or as a king on the far row; a king stays a king.
    const int man = side == White ? WhiteMan : BlackMan;
    const int king = side == White ? WhiteKing : BlackKing;
    const int farRow = side == White ? 8 : 1;
    const int crowned = moved && vacatedCode == man && occupiedCode == king;
    if (moved && occupiedCode != (vacatedCode == king || occupiedRow == farRow ? king : man)) {
        Fail("a piece " + std::to_string(vacatedCode) + " arrived on row " +
             std::to_string(occupiedRow) + " as " + std::to_string(occupiedCode));
    }
    const int& counterBefore = side == White ? b.blackPieceCount : b.whitePieceCount;
    const int& counterAfter = side == White ? a.blackPieceCount : a.whitePieceCount;
    const int expected = std::max(0, counterBefore - taken);
    if (counterAfter != expected) {
        Fail("the counter went from " + std::to_string(counterBefore) + " to " +
             std::to_string(counterAfter) + " for " + std::to_string(taken) + " pieces taken");
    }
    const int ownCounterBefore = side == White ? b.whitePieceCount : b.blackPieceCount;
    const int ownCounterAfter = side == White ? a.whitePieceCount : a.blackPieceCount;
    if (ownCounterAfter != ownCounterBefore) {
        Fail("the counter of the side to move changed");
    }
    if (moved && a.movedThisTurn != 1) {
        Fail("a move left movedThisTurn at " + std::to_string(a.movedThisTurn));
    }
    int expectedTurn = b.turn;
    if (key == EndTurn && b.movedThisTurn == 1) {
        expectedTurn = TurnAtNextRead(enemy);
        if (a.movedThisTurn != 0 || a.capturedThisTurn != 0 || a.selectedColumn != 0) {
            Fail("the end of the turn left the flags or the chosen piece");
        }
    }
    if (a.turn != expectedTurn) {
        Fail("command '" + std::string(1, key) + "' left turn " + std::to_string(a.turn) +
             " where " + std::to_string(expectedTurn) + " was due");
    }
    soak.figures.moves += moved;
    soak.figures.captures += taken;
    soak.figures.crownings += crowned;
}

// A menu visit that ended with `item` changed the game only as that item does.
void CheckMenuVisit(const GameState& b, const GameState& a, int item) {
    GameState expected = b;
    switch (item) {
    case NewGameItem: {
        // The chosen square, the capture flag and the last-moved square are left as they were.
        expected.cursorColumn = 1;
        expected.cursorRow = 1;
        expected.turn = White;
        expected.movedThisTurn = 0;
        expected.whitePieceCount = 8;
        expected.blackPieceCount = 8;
        for (int column = 1; column <= 8; ++column) {
            for (int row = 1; row <= 8; ++row) {
                const bool dark = Dark(column, row);
                expected.board[column][row] = dark && row <= 3   ? WhiteMan
                                              : dark && row >= 6 ? BlackMan
                                                                 : Empty;
            }
        }
        ++soak.figures.games;
        soak.movesThisGame = 0;
        soak.gameLength = Between(4, 90);
        break;
    }
    case SaveGameItem: {
        std::ifstream in("../../tovrik.sav", std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        if (text != FileText(b)) {
            Fail("the saved file is \"" + text + "\", not \"" + FileText(b) + "\"");
        }
        if (!TemporaryFiles("../..").empty()) {
            Fail("a save left its temporary file behind");
        }
        if (!soak.savesCopyDirectory.empty()) {
            std::ofstream(soak.savesCopyDirectory + "/save-" + std::to_string(soak.seed) + "-" +
                              std::to_string(soak.figures.saves),
                          std::ios::binary)
                << text;
        }
        soak.saved = b;
        soak.haveSave = true;
        ++soak.figures.saves;
        break;
    }
    case LoadGameItem:
        if (soak.haveSave) {
            std::memcpy(expected.board, soak.saved.board, sizeof expected.board);
            expected.turn = soak.saved.turn;
            expected.whitePieceCount = soak.saved.whitePieceCount;
            expected.blackPieceCount = soak.saved.blackPieceCount;
            expected.lastMovedColumn = soak.saved.lastMovedColumn;
            expected.lastMovedRow = soak.saved.lastMovedRow;
            expected.movedThisTurn = soak.saved.movedThisTurn;
            expected.capturedThisTurn = soak.saved.capturedThisTurn;
            ++soak.figures.games;
            soak.movesThisGame = 0;
            soak.gameLength = Between(4, 90);
        }
        ++soak.figures.loads;
        break;
    default:
        break;
    }
    expected.turn = TurnAtNextRead(expected.turn);
    if (!SameStored(a, expected) || a.cursorColumn != expected.cursorColumn ||
        a.cursorRow != expected.cursorRow || a.selectedColumn != expected.selectedColumn ||
        a.selectedRow != expected.selectedRow) {
        Fail("menu item " + std::to_string(item) + " left the game as \"" + FileText(a) +
             "\" where \"" + FileText(expected) + "\" was due");
    }
}

void CheckLastCommand() {
    const std::string problem = SanityProblem(gameState);
    if (!problem.empty()) {
        Fail("the position is not sane: " + problem);
    }
    if (IsSanePosition(gameState) != 1) {
        Fail("IsSanePosition refuses a position that is sane");
    }
    if (soak.lastPlace == InPlay && soak.lastKey != OpenMenu) {
        CheckPlayCommand(soak.before, gameState, soak.lastKey);
    } else if (soak.visitOutcome != 0) {
        CheckMenuVisit(soak.visitStart, gameState, soak.visitOutcome);
        soak.visitOutcome = 0;
    }
}

// --- Choosing the next keys -----------------------------------------------------------------

const SDLKey commandKeys[] = {SDLK_UP,    SDLK_DOWN,   SDLK_LEFT, SDLK_RIGHT,
                              SDLK_SPACE, SDLK_RETURN, SDLK_n,    SDLK_ESCAPE};
const char commandLetters[] = {CursorUp,   CursorDown, CursorLeft, CursorRight,
                               ChooseUnit, MoveUnit,   EndTurn,    OpenMenu};

SDLKey KeyOf(char letter) {
    for (int i = 0; i < 8; ++i) {
        if (commandLetters[i] == letter) {
            return commandKeys[i];
        }
    }
    return SDLK_UNKNOWN;
}

// Cursor commands that lead from the cursor to (column, row), each way round at random.
void PlanCursorTo(int fromColumn, int fromRow, int column, int row) {
    int dc = column - fromColumn;
    int dr = row - fromRow;
    if (Chance(0.15)) {
        dc = dc > 0 ? dc - 8 : dc < 0 ? dc + 8 : 0;
    }
    for (; dc != 0; dc += dc > 0 ? -1 : 1) {
        soak.movePlan.push_back(dc > 0 ? CursorRight : CursorLeft);
    }
    for (; dr != 0; dr += dr > 0 ? -1 : 1) {
        soak.movePlan.push_back(dr > 0 ? CursorDown : CursorUp);
    }
}

struct Move {
    int fromColumn, fromRow, toColumn, toRow;
    bool capture;
};

// Moves that look allowed, by a rough reading of the rules; the game has the last word.
std::vector<Move> CandidateMoves(int side) {
    std::vector<Move> moves;
    const int forward = side == White ? 1 : -1;
    const int enemy = side == White ? Black : White;
    auto at = [](int column, int row) {
        return column >= 1 && column <= 8 && row >= 1 && row <= 8 ? gameState.board[column][row]
                                                                  : -1;
    };
    for (int column = 1; column <= 8; ++column) {
        for (int row = 1; row <= 8; ++row) {
            const int code = gameState.board[column][row];
            if (!Owns(side, code)) {
                continue;
            }
            const bool king = code == WhiteKing || code == BlackKing;
            for (int dc : {-1, 1}) {
                for (int dr : {-1, 1}) {
                    if (!king && dr != forward) {
                        continue;
                    }
                    int passed = 0;
                    for (int k = 1; k <= (king ? 7 : 2); ++k) {
                        const int target = at(column + k * dc, row + k * dr);
                        if (target == -1 || Owns(side, target)) {
                            break;
                        }
                        if (target == Empty) {
                            if (king || k == 1 || passed == 1) {
                                moves.push_back(
                                    {column, row, column + k * dc, row + k * dr, passed > 0});
                            }
                        } else if (Owns(enemy, target)) {
                            ++passed;
                        }
                        if (!king && k == 1 && target == Empty) {
                            break;
                        }
                    }
                }
            }
        }
    }
    return moves;
}

// The commands of one move: to the piece, choose it, to the target, move, and usually hand
// over. Now and then the target is any square, or a second move is tried.
void PlanMove() {
    const int side = gameState.turn;
    std::vector<Move> moves = CandidateMoves(side);
    std::vector<Move> captures;
    for (const Move& m : moves) {
        if (m.capture) {
            captures.push_back(m);
        }
    }
    if (moves.empty() || Chance(0.08)) {
        // Nothing to move, or a wild try: anywhere to anywhere.
        moves = {{Between(1, 8), Between(1, 8), Between(1, 8), Between(1, 8), false}};
    }
    const std::vector<Move>& pool = !captures.empty() && Chance(0.7) ? captures : moves;
    const Move m = pool[Between(0, static_cast<int>(pool.size()) - 1)];
    PlanCursorTo(gameState.cursorColumn, gameState.cursorRow, m.fromColumn, m.fromRow);
    soak.movePlan.push_back(ChooseUnit);
    PlanCursorTo(m.fromColumn, m.fromRow, m.toColumn, m.toRow);
    soak.movePlan.push_back(MoveUnit);
    if (Chance(0.05)) {
        soak.movePlan.push_back(MoveUnit);
    }
    if (Chance(0.95)) {
        soak.movePlan.push_back(EndTurn);
    }
    ++soak.movesThisGame;
}

// A menu visit: now and then the settings screen first, then one of the four items that lead
// back into play. Exit Game is never chosen.
void PlanMenuVisit(bool gameOver) {
    soak.menuPlan.clear();
    if (Chance(0.25)) {
        soak.menuPlan.push_back(ConfigItem);
        for (int n = Between(1, 3); n > 0; --n) {
            soak.menuPlan.push_back(-Between(ModeItem, FullscreenItem));
        }
        soak.menuPlan.push_back(-SettingsExitItem);
    }
    int last;
    if (gameOver) {
        last = Chance(0.7) || !soak.haveSave ? NewGameItem : LoadGameItem;
    } else {
        const int items[] = {ReturnToGameItem, NewGameItem, SaveGameItem, SaveGameItem,
                             LoadGameItem};
        last = items[Between(0, 4)];
    }
    soak.menuPlan.push_back(last);
}

void PushKey(SDLKey key, Uint8 type = SDL_KEYDOWN) {
    SDL_Event event = {};
    event.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// Events that every reader must pass over: releases, the mouse, a close request, and in front
// of the deciding key a key that is no command.
void PushNoise(bool unmappedAllowed) {
    SDL_Event event = {};
    switch (Between(0, unmappedAllowed ? 3 : 2)) {
    case 0:
        PushKey(commandKeys[Between(0, 7)], SDL_KEYUP);
        break;
    case 1:
        event.type = SDL_MOUSEMOTION;
        event.motion.x = static_cast<Uint16>(Between(0, 319));
        event.motion.y = static_cast<Uint16>(Between(0, 239));
        SDL_PushEvent(&event);
        break;
    case 2:
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
        break;
    default:
        PushKey(Chance(0.5) ? SDLK_a : SDLK_F1);
        break;
    }
    ++soak.figures.noiseEvents;
}

void NextPlayBatch() {
    char letter;
    if (!soak.running) {
        letter = CursorRight; // the run is over: one harmless command ends the turn step
    } else if (Chance(0.005)) {
        // The menu in the middle of a move: after the move, before the hand-over, and so on.
        letter = OpenMenu;
        PlanMenuVisit(false);
    } else if (!soak.movePlan.empty()) {
        letter = soak.movePlan.front();
        soak.movePlan.pop_front();
    } else if (soak.movesThisGame >= soak.gameLength) {
        letter = OpenMenu;
        PlanMenuVisit(true);
    } else if (Chance(0.02)) {
        letter = OpenMenu;
        PlanMenuVisit(false);
    } else if (Chance(0.1)) {
        letter = commandLetters[Between(0, 6)];
    } else {
        PlanMove();
        letter = soak.movePlan.front();
        soak.movePlan.pop_front();
    }
    if (Chance(0.1)) {
        PushNoise(true);
    }
    // Now and then other command keys come first in the same batch: only the last one counts.
    if (Chance(0.05)) {
        PushKey(commandKeys[Between(0, 7)]);
    }
    PushKey(KeyOf(letter));
    if (Chance(0.1)) {
        PushNoise(false);
    }
    soak.lastKey = letter;
    if (letter == OpenMenu) {
        soak.place = InGameMenu;
        soak.visitStart = gameState;
        soak.movePlan.clear();
        ++soak.figures.menuVisits;
    }
}

// One menu batch: Up or Down presses toward the next planned item, or Return (or Space) on it.
void NextMenuBatch() {
    const bool settingsScreen = soak.place == InSettings;
    if (soak.menuPlan.empty()) {
        Fail("a menu asked for a key with nothing planned");
    }
    const int planned = soak.menuPlan.front();
    // Settings items are planned as negative numbers.
    if ((planned < 0) != settingsScreen) {
        Fail("the plan and the screen disagree about which menu is open");
    }
    const int target = planned < 0 ? -planned : planned;
    if (Chance(0.1)) {
        PushNoise(true);
    }
    if (settings.menuSelection != target) {
        const SDLKey way = Chance(0.5) ? SDLK_UP : SDLK_DOWN;
        for (int n = Between(1, 3); n > 0; --n) {
            PushKey(way);
        }
        soak.lastKey = 0;
        return;
    }
    PushKey(Chance(0.5) ? SDLK_RETURN : SDLK_SPACE);
    soak.lastKey = MoveUnit;
    soak.menuPlan.pop_front();
    if (!settingsScreen) {
        if (target == ConfigItem) {
            soak.place = InSettings;
        } else if (target == ExitGameItem) {
            Fail("the plan led to Exit Game");
        } else {
            soak.place = InPlay;
            soak.visitOutcome = target;
        }
        return;
    }
    switch (target) {
    case ModeItem:
        ++soak.figures.modeSwitches;
        break;
    case ResolutionItem:
        ++soak.figures.resolutionSwitches;
        break;
    case FullscreenItem:
        ++soak.figures.fullscreenToggles;
        break;
    default:
        soak.place = InGameMenu;
        break;
    }
}

// Called when a reader finds the queue empty and wants more: checks what the last batch did,
// then queues the next one.
void NextBatch() {
    CheckLastCommand();
    soak.before = gameState;
    soak.lastPlace = soak.place;
    // A batch of noise alone decides nothing: the reader waits on for the next batch.
    if (soak.running && Chance(0.005)) {
        PushNoise(false);
        soak.lastKey = 0;
        ++soak.figures.waitingBatches;
        return;
    }
    if (soak.place == InPlay) {
        if (++soak.decidedInPass > 1) {
            Fail("the turn step asked for a second command");
        }
        NextPlayBatch();
    } else {
        NextMenuBatch();
    }
    ++soak.figures.commands;
}

using PollEvent = int (*)(SDL_Event*);
using Flip = int (*)(SDL_Surface*);

} // namespace

extern "C" int SDL_Flip(SDL_Surface* surface) {
    static const auto real = reinterpret_cast<Flip>(dlsym(RTLD_NEXT, "SDL_Flip"));
    return soak.running && ++soak.presents % 20 != 0 ? 0 : real(surface);
}

// SDL's queue as the keyboard readers see it. Once a batch has been read to its end, one empty
// answer lets the reader finish; the next time the queue is found empty, the next batch comes.
extern "C" int SDL_PollEvent(SDL_Event* event) {
    static const auto real = reinterpret_cast<PollEvent>(dlsym(RTLD_NEXT, "SDL_PollEvent"));
    if (real(event)) {
        return 1;
    }
    if (soak.batchJustEnded) {
        soak.batchJustEnded = false;
        return 0;
    }
    NextBatch();
    soak.batchJustEnded = true;
    return real(event);
}

namespace {

long EnvironmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && text[0] != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

using SoakTest = GameFixture;

TEST_P(SoakTest, RandomPlayKeepsEveryPositionSane) {
    OpenLayout(GetParam());
    const char* seedText = std::getenv("TOVRIK_SOAK_SEED");
    soak.seed = seedText != nullptr && seedText[0] != '\0'
                    ? std::strtoull(seedText, nullptr, 10)
                    : (static_cast<unsigned long long>(std::random_device{}()) << 32) ^
                          std::random_device{}();
    soak.gamesWanted = EnvironmentNumber("TOVRIK_SOAK_GAMES", 1000000);
    soak.secondsWanted = EnvironmentNumber("TOVRIK_SOAK_SECONDS", 40);
    if (const char* copies = std::getenv("TOVRIK_SOAK_SAVES")) {
        soak.savesCopyDirectory = copies;
        fs::create_directories(copies);
    }
    soak.random.seed(soak.seed);
    std::printf("soak: seed %llu (replay with TOVRIK_SOAK_SEED=%llu), %ld s or %ld games\n",
                soak.seed, soak.seed, soak.secondsWanted, soak.gamesWanted);
    std::atexit(RefuseExitDuringSoak);

    // The game's progress lines would fill the log; they go nowhere while the run lasts.
    std::fflush(stdout);
    const int keptStdout = dup(1);
    ASSERT_TRUE(std::freopen("/dev/null", "w", stdout) != nullptr);

    const Uint32 started = SDL_GetTicks();
    soak.running = true;
    soak.place = InGameMenu;
    soak.visitStart = gameState;
    soak.menuPlan = {ReturnToGameItem};
    soak.gameLength = Between(4, 90);
    // As at start-up: the game menu first, then the main loop.
    RunGameMenu();
    for (;;) {
        soak.decidedInPass = 0;
        if (soak.place != InPlay) {
            Fail("the turn step returned while a menu was open");
        }
        // A slow machine (an emulated processor) may reach the time before random play has
        // taken a piece, crowned a man and loaded a game: the run then goes on until it has,
        // for at most three times as long.
        const Uint32 elapsed = SDL_GetTicks() - started;
        const Uint32 wanted = static_cast<Uint32>(soak.secondsWanted) * 1000;
        const Figures& seen = soak.figures;
        const bool seenAll = seen.captures > 0 && seen.crownings > 0 && seen.loads > 0;
        if (seen.games > soak.gamesWanted ||
            (elapsed >= wanted && (seenAll || elapsed >= 3 * wanted))) {
            soak.running = false;
        }
        MainLoopPass();
        if (!soak.running) {
            break;
        }
    }
    CheckLastCommand();
    const double seconds = (SDL_GetTicks() - started) / 1000.0;

    std::fflush(stdout);
    dup2(keptStdout, 1);
    close(keptStdout);
    const Figures& f = soak.figures;
    std::printf("soak: %ld games, %ld commands in %.1f s (seed %llu)\n"
                "soak: %ld moves, %ld captures, %ld crownings; %ld menu visits, %ld saves, "
                "%ld loads,\n"
                "soak: %ld mode switches, %ld resolution switches, %ld full-screen toggles; "
                "%ld noise events, %ld batches that decided nothing\n",
                f.games, f.commands, seconds, soak.seed, f.moves, f.captures, f.crownings,
                f.menuVisits, f.saves, f.loads, f.modeSwitches, f.resolutionSwitches,
                f.fullscreenToggles, f.noiseEvents, f.waitingBatches);
    EXPECT_GT(f.captures, 0);
    EXPECT_GT(f.crownings, 0);
    EXPECT_GT(f.loads, 0);
}

INSTANTIATE_TEST_SUITE_P(SmallLayoutFirst, SoakTest, testing::Values(320));

} // namespace
