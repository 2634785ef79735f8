// Writing and reading the saved game.
//
// The file is plain text: eight lines of eight cell codes, one line per row from the top,
// then turn, both counters, the last-moved square and both flags as seven digits with no
// line end. Every value is one digit, so the file is always 79 bytes.
//
// Saving writes a temporary file beside the old one, forces it to disk and renames it over
// the old one, so a failed or interrupted save never costs the game saved before. Loading
// checks the whole file before it changes anything.
#include "savegame/saved_game.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

const char* const savedGamePath = "../../tovrik.sav";
static const char* const temporaryPath = "../../tovrik.sav.tmp";
static const char* const startDirectory = "../..";

// Exactly the file the game writes; anything longer is not a saved game of ours.
static const int savedGameSize = 79;
static const int longestAccepted = savedGameSize + 8 + 2; // CRLF row ends and a final line end

static void EndMenuLine(int ok) {
    std::puts(ok ? "OK!" : "Failed!");
}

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

// Writes all of `text` to `path` and forces it to disk.
static int WriteWholeFile(const char* path, const char* text, int length) {
    std::FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return 0;
    }
    int ok = std::fwrite(text, 1, length, file) == static_cast<size_t>(length);
    ok = std::fflush(file) == 0 && ok;
    ok = fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    return ok;
}

// Makes the rename itself durable.
static void SyncStartDirectory() {
    int directory = open(startDirectory, O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
}

int SaveGame() {
    char text[128];
    int length = FormatSavedGame(gameState, text, sizeof text);
    int ok = WriteWholeFile(temporaryPath, text, length);
    if (ok) {
        ok = std::rename(temporaryPath, savedGamePath) == 0;
    }
    if (ok) {
        SyncStartDirectory();
    } else {
        std::remove(temporaryPath);
    }
    EndMenuLine(ok);
    return ok ? SavedGameOk : SavedGameNotWritten;
}

static int ReadSavedGame() {
    std::FILE* file = std::fopen(savedGamePath, "r");
    if (file == nullptr) {
        return errno == ENOENT ? SavedGameMissing : SavedGameUnreadable;
    }
    char text[longestAccepted + 1];
    size_t length = std::fread(text, 1, sizeof text, file);
    int readFailed = std::ferror(file);
    std::fclose(file);
    if (readFailed) {
        return SavedGameUnreadable;
    }
    if (length > static_cast<size_t>(longestAccepted)) {
        return SavedGameDamaged;
    }
    return ParseSavedGame(text, static_cast<int>(length), &gameState);
}

int LoadGame() {
    int result = ReadSavedGame();
    EndMenuLine(result == SavedGameOk);
    return result;
}

const char* SavedGameProblem(int result) {
    switch (result) {
    case SavedGameOk:
        return nullptr;
    case SavedGameMissing:
        return "No saved game!";
    case SavedGameUnreadable:
        return "Can't read the saved game!";
    case SavedGameDamaged:
        return "The saved game is damaged!";
    default:
        return "Game not saved!";
    }
}
