// The saved game's text: eight lines of eight cell codes, one line per row from the top, then
// turn, both counters, the last-moved square and both flags as seven digits with no line end.
// Every value is one digit, so the text is always 79 bytes.
#include "savegame/saved_game.h"

#include <cstdio>

// The stored fields after the board, in file order.
static int* TrailingFields(GameState& state, int index) {
    int* fields[] = {
        &state.turn,         &state.whitePieceCount, &state.blackPieceCount, &state.lastMovedColumn,
        &state.lastMovedRow, &state.movedThisTurn,   &state.capturedThisTurn};
    return fields[index];
}

static const int trailingLow[7] = {1, 0, 0, 0, 0, 0, 0};
static const int trailingHigh[7] = {2, 9, 9, 8, 8, 1, 1};

int FormatSavedGame(const GameState& state, char* buffer, int size) {
    GameState copy = state;
    int length = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            length += std::snprintf(buffer + length, size - length, "%d", copy.board[column][row]);
        }
        length += std::snprintf(buffer + length, size - length, "\n");
    }
    for (int i = 0; i < 7; ++i) {
        length += std::snprintf(buffer + length, size - length, "%d", *TrailingFields(copy, i));
    }
    return length;
}

// Reads one digit in [low, high] at `pos`.
static int ReadDigit(const char* text, int length, int& pos, int low, int high, int& value) {
    if (pos >= length || text[pos] < '0' || text[pos] > '9') {
        return 0;
    }
    value = text[pos++] - '0';
    return value >= low && value <= high;
}

// Accepts LF or CRLF, and moves past nothing else: a carriage return on its own is no line end
// (after the last value it would be a stray byte that the file must not have).
static int ReadLineEnd(const char* text, int length, int& pos) {
    int end = pos;
    if (end < length && text[end] == '\r') {
        ++end;
    }
    if (end < length && text[end] == '\n') {
        pos = end + 1;
        return 1;
    }
    return 0;
}

int ParseSavedGame(const char* text, int length, GameState* out) {
    GameState parsed = *out;
    int pos = 0;
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            int code = 0;
            if (!ReadDigit(text, length, pos, Empty, BlackKing, code)) {
                return SavedGameDamaged;
            }
            // The light squares are never played: a piece there could neither be seen nor move.
            if (code != Empty && !IsDarkSquare(column, row)) {
                return SavedGameDamaged;
            }
            parsed.board[column][row] = code;
        }
        if (!ReadLineEnd(text, length, pos)) {
            return SavedGameDamaged;
        }
    }
    for (int i = 0; i < 7; ++i) {
        if (!ReadDigit(text, length, pos, trailingLow[i], trailingHigh[i],
                       *TrailingFields(parsed, i))) {
            return SavedGameDamaged;
        }
    }
    ReadLineEnd(text, length, pos);
    if (pos != length) {
        return SavedGameDamaged;
    }
    *out = parsed;
    return SavedGameOk;
}
