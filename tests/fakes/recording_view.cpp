// Recording stand-ins for the board view, the keyboard reader, the game menu and the
// computer's thinking.
#include "tests/fakes/recording_view.h"

#include <gtest/gtest.h>

#include "app/computer_player.h"
#include "menus/game_menu.h"
#include "rules/board.h"
#include "view/board_view.h"
#include "view/describer.h"
#include "view/keyboard.h"

// Replaces the view, keyboard, menu and thinking functions with ones that write to a shared log or
// answer from queues. A test calls ResetRecording, fills the queues, runs the rules and then reads
// the log, whole or through LastStatus and Drawings. The queues are used up front first, and a
// call that finds its queue empty fails the test.
std::vector<std::string> viewLog;
std::vector<int> turnAtEachDrawing;
std::deque<char> pendingCommands;
std::deque<ComputerAnswer> computerAnswers;

static void Record(const std::string& entry) {
    // Both lists grow together here, so entry i of one belongs to entry i of the other.
    viewLog.push_back(entry);
    turnAtEachDrawing.push_back(gameState.turn);
}

void ResetRecording() {
    viewLog.clear();
    turnAtEachDrawing.clear();
    pendingCommands.clear();
    computerAnswers.clear();
}

std::string LastStatus() {
    for (auto entry = viewLog.rbegin(); entry != viewLog.rend(); ++entry) {
        if (entry->rfind("status ", 0) == 0) {
            // Drops the 7 characters of "status ".
            return entry->substr(7);
        }
    }
    return "";
}

std::vector<std::string> Drawings() {
    std::vector<std::string> drawings;
    for (const std::string& entry : viewLog) {
        if (entry.rfind("square ", 0) == 0 || entry.rfind("marker ", 0) == 0) {
            drawings.push_back(entry);
        }
    }
    return drawings;
}

// Off-board squares draw nothing, as the real view does.
void DrawSquare(int column, int row) {
    if (column >= 1 && column <= 8 && row >= 1 && row <= 8) {
        Record("square " + std::to_string(column) + "," + std::to_string(row));
    }
}

void DrawMarker(int column, int row, int kind) {
    if (column >= 1 && column <= 8 && row >= 1 && row <= 8) {
        Record("marker " + std::to_string(column) + "," + std::to_string(row) + "," +
               std::to_string(kind));
    }
}

// The real status line tells the describer its text too.
void ShowStatus(const char* message) {
    Record(std::string("status ") + message);
    // Comes after the log entry, so the text is recorded before the describer hears it.
    DescribeStatus(message);
}

void ReadCommand(char* out) {
    // The failure doesn't stop the test, so the caller still needs a character and gets '?'.
    if (pendingCommands.empty()) {
        ADD_FAILURE() << "ReadCommand called with no command queued";
        *out = '?';
        return;
    }
    *out = pendingCommands.front();
    pendingCommands.pop_front();
}

void RunGameMenu() {
    Record("menu");
}

int ThinkComputerMove(EngineMove* move) {
    Record("think");
    if (computerAnswers.empty()) {
        ADD_FAILURE() << "ThinkComputerMove called with no answer queued";
        return 0;
    }
    // Copied before pop_front, which destroys the queued element.
    const ComputerAnswer answer = computerAnswers.front();
    computerAnswers.pop_front();
    *move = answer.move;
    return answer.found;
}
