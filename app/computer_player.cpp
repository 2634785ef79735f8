// The computer's thinking on the desktop: the search runs on a thread of its own while the
// game's thread keeps the window painted and the player's keys for later.
//
// The engine reads only a copy of the board, so the two threads share nothing but the answer,
// which the future hands over. The game's thread alone talks to SDL: it looks at the window's
// events every few milliseconds, shows the screen again when the window asks for it, and keeps
// the key presses for White's turn (HoldKeyPresses). A move found at once is shown no sooner
// than a moment after the turn began, so that the player sees the turn change hands.
#include "app/computer_player.h"

#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "app/speech.h"
#include "view/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

// How soon a move may be shown after the thinking began, and how often the window's events
// are looked at meanwhile.
const Clock::duration shortestTurn = std::chrono::milliseconds(300);
const Clock::duration eventInterval = std::chrono::milliseconds(10);

// What the engine is given: a copy of the position, so that the thread reads nothing that the
// game's thread may change.
struct Question {
    Board board;
    Side side;
    int level;
    unsigned long seed;
};

struct Answer {
    int found;
    EngineMove move;
};

Answer Think(const Question& question) {
    Answer answer = {0, {0, 0, 0, 0}};
    answer.found = ChooseEngineMove(question.board, question.side, question.level, question.seed,
                                    &answer.move);
    return answer;
}

} // namespace

int ThinkComputerMove(EngineMove* move) {
    // The end of White's turn is told while the computer thinks.
    SpeakScreen();
    const Clock::time_point shownFrom = Clock::now() + shortestTurn;
    Question question;
    for (int column = 0; column <= 8; ++column) {
        for (int row = 0; row <= 8; ++row) {
            question.board[column][row] = gameState.board[column][row];
        }
    }
    question.side = gameState.turn == White ? White : Black;
    question.level = computerLevel;
    question.seed = computerSeed;
    Answer answer;
    try {
        std::future<Answer> thinking = std::async(std::launch::async, Think, question);
        while (thinking.wait_for(eventInterval) != std::future_status::ready) {
            HoldKeyPresses();
        }
        answer = thinking.get();
    } catch (const std::system_error&) {
        // No thread to be had: the game's thread thinks itself, and the window waits.
        answer = Think(question);
    }
    while (Clock::now() < shownFrom) {
        HoldKeyPresses();
        std::this_thread::sleep_for(eventInterval);
    }
    HoldKeyPresses();
    *move = answer.move;
    return answer.found;
}
