// The saved-game reader under arbitrary bytes. Whatever "tovrik.sav" holds, loading it either
// leaves the game record exactly as it was, or gives a sane position that the game writes back
// as the same bytes (in the one form it writes: LF line ends, no final line end).
//
// Each input goes through ParseSavedGame directly and through LoadGame on a real file in a
// scratch start directory, and the two must agree. Any broken promise aborts with a message,
// which libFuzzer (or the corpus replay in the test suite) reports as a failure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "rules/board.h"
#include "savegame/saved_game.h"

namespace {

void Fail(const char* what, const uint8_t* data, size_t size) {
    std::fprintf(stderr, "saved-game reader: %s; input of %zu bytes: \"", what, size);
    for (size_t i = 0; i < size; ++i) {
        const int c = data[i];
        std::fprintf(stderr, c >= 32 && c < 127 && c != '"' && c != '\\' ? "%c" : "\\x%02x", c);
    }
    std::fprintf(stderr, "\"\n");
    std::abort();
}

// A game in progress with a cursor and a chosen piece that no file stores, so that a reader
// which wrote them would be caught, and every stored field away from its new-game value.
GameState GameBefore() {
    gameState = GameState{};
    NewGame();
    GameState state = gameState;
    state.board[2][3] = Empty;
    state.board[3][4] = WhiteKing;
    state.turn = Black;
    state.cursorColumn = 6;
    state.cursorRow = 7;
    state.selectedColumn = 3;
    state.selectedRow = 4;
    state.movedThisTurn = 1;
    state.capturedThisTurn = 1;
    state.lastMovedColumn = 3;
    state.lastMovedRow = 4;
    state.whitePieceCount = 5;
    state.blackPieceCount = 2;
    return state;
}

// The picture directory of the scratch start directory, where LoadGame is run, and the
// directory that the fuzzer was started in (its corpus paths may be relative to it).
std::string scratchStart;
std::string scratchPictures;
int startedIn = -1;

void RemoveScratchStart() {
    std::remove((scratchStart + "/tovrik.sav").c_str());
    rmdir(scratchPictures.c_str());
    rmdir((scratchStart + "/img").c_str());
    rmdir(scratchStart.c_str());
}

bool Same(const GameState& a, const GameState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The bytes the game writes for a file that it accepts: CR before LF dropped, and a final line
// end after the seven trailing digits dropped.
std::string WrittenForm(const uint8_t* data, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
            continue;
        }
        text += static_cast<char>(data[i]);
    }
    if (text.size() == 80 && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

void CheckDirectParse(const uint8_t* data, size_t size, const GameState& before, int& result,
                      GameState& after) {
    after = before;
    result = ParseSavedGame(reinterpret_cast<const char*>(data), static_cast<int>(size), &after);
    if (result != SavedGameOk) {
        if (result != SavedGameDamaged) {
            Fail("refused with a result other than SavedGameDamaged", data, size);
        }
        if (!Same(after, before)) {
            Fail("refused file changed the game record", data, size);
        }
        return;
    }
    if (!IsSanePosition(after)) {
        Fail("accepted file gives a position that is not sane", data, size);
    }
    if (after.cursorColumn != before.cursorColumn || after.cursorRow != before.cursorRow ||
        after.selectedColumn != before.selectedColumn || after.selectedRow != before.selectedRow) {
        Fail("accepted file moved the cursor or the chosen piece", data, size);
    }
    char written[128];
    const int length = FormatSavedGame(after, written, sizeof written);
    if (std::string(written, length) != WrittenForm(data, size)) {
        Fail("accepted file does not save back to the same bytes", data, size);
    }
    // Read back into a blank record: every stored field must come from the bytes.
    GameState reread = {};
    reread.cursorColumn = after.cursorColumn;
    reread.cursorRow = after.cursorRow;
    reread.selectedColumn = after.selectedColumn;
    reread.selectedRow = after.selectedRow;
    if (ParseSavedGame(written, length, &reread) != SavedGameOk || !Same(reread, after)) {
        Fail("the bytes written for an accepted file do not read back the same", data, size);
    }
}

// LoadGame reads "../../tovrik.sav" from the current directory, the picture directory.
void CheckLoadFromFile(const uint8_t* data, size_t size, const GameState& before, int parsed,
                       const GameState& parsedState) {
    if (chdir(scratchPictures.c_str()) != 0) {
        std::perror("saved-game fuzzer: can't enter the scratch picture directory");
        std::abort();
    }
    std::FILE* file = std::fopen(savedGamePath, "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::perror("saved-game fuzzer: can't write the scratch tovrik.sav");
        std::abort();
    }
    gameState = before;
    const int loaded = LoadGame();
    if (fchdir(startedIn) != 0) {
        std::perror("saved-game fuzzer: can't go back to the starting directory");
        std::abort();
    }
    if (loaded != parsed) {
        Fail("LoadGame and ParseSavedGame disagree on the result", data, size);
    }
    if (!Same(gameState, loaded == SavedGameOk ? parsedState : before)) {
        Fail("LoadGame and ParseSavedGame disagree on the game record", data, size);
    }
}

} // namespace

// A scratch start directory with its small picture directory, in which LoadGame runs as in the
// game; LoadGame's progress words go nowhere. It lies in memory where the machine has a memory file
// system: a file written and read for every input costs a hundred times more on a disk.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char start[64];
    struct stat shm;
    const bool inMemory = stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    std::snprintf(start, sizeof start, "%s/tovrik-fuzz-XXXXXX", inMemory ? "/dev/shm" : "/tmp");
    if (mkdtemp(start) == nullptr) {
        std::perror("saved-game fuzzer: mkdtemp");
        std::abort();
    }
    scratchStart = start;
    scratchPictures = scratchStart + "/img/320x240";
    const std::string img = scratchStart + "/img";
    startedIn = open(".", O_RDONLY | O_DIRECTORY);
    if (startedIn < 0 || mkdir(img.c_str(), 0700) != 0 ||
        mkdir(scratchPictures.c_str(), 0700) != 0 ||
        std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::perror("saved-game fuzzer: scratch start directory");
        std::abort();
    }
    std::atexit(RemoveScratchStart);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader takes an int length; no saved game comes near that.
    if (size > 4096) {
        return 0;
    }
    const GameState before = GameBefore();
    int parsed = 0;
    GameState parsedState;
    CheckDirectParse(data, size, before, parsed, parsedState);
    CheckLoadFromFile(data, size, before, parsed, parsedState);
    return 0;
}
