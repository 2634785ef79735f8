// Recording stand-ins for the drawing, keyboard, menu and computer functions that the rules call,
// so the rules run and are checked without a display.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "engine/engine.h"

// What the rules drew, in order: "square c,r", "marker c,r,kind", "status <text>", "menu".
extern std::vector<std::string> viewLog;
// The value of `turn` at each entry of viewLog; ResetRecording clears both.
extern std::vector<int> turnAtEachDrawing;
// The commands ReadCommand hands out, front first.
extern std::deque<char> pendingCommands;

// What ThinkComputerMove answers, front first: found 1 with a move, or 0 for no move. Each
// call also records "think" in viewLog.
struct ComputerAnswer {
    int found;
    EngineMove move;
};
extern std::deque<ComputerAnswer> computerAnswers;

void ResetRecording();
// The text of the last status message, "" when none was shown.
std::string LastStatus();
// Only the drawing entries (squares and markers), in order.
std::vector<std::string> Drawings();
