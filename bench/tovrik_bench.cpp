// Timings of the board view, the commands of play and the saved game, in both layouts.
//
// The program makes a start directory from the build's pictures, starts SDL with the video
// driver in use (SDL_VIDEODRIVER when it is set; otherwise X11 when DISPLAY is set, and SDL's
// dummy driver without a display) and opens the game's display profiles as the game does.
// On an X display every timed step ends with XSync, so a time counts until the X server has
// put the picture in the window, not only until the request left the process.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <benchmark/benchmark.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "view/describer.h"
#include "rules/board.h"
#include "rules/turn_controller.h"
#include "savegame/saved_game.h"
#include "view/board_view.h"
#include "view/keyboard.h"
#include "view/pictures.h"

namespace fs = std::filesystem;

namespace {

fs::path start;
Display* xDisplay = nullptr;

// The X connection of the window, when the driver in use is X11.
Display* XDisplayOfWindow() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11) {
        return info.info.x11.display;
    }
    return nullptr;
}

// Waits until the display has carried out every drawing request sent so far.
void Presented() {
    if (xDisplay != nullptr) {
        XSync(xDisplay, False);
    }
}

// Opens the layout `width` (320 or 800) unless it is the active one. Switching goes through
// the game's own profile switch, which starts from the start directory.
bool UseLayout(int width) {
    if (profile.screenWidth == width) {
        return true;
    }
    if (profile.screenWidth != 0 && chdir(start.c_str()) != 0) {
        return false;
    }
    if (ApplyDisplayProfile() != 1 || (profile.screenWidth != width &&
                                       (chdir(start.c_str()) != 0 || ApplyDisplayProfile() != 1))) {
        std::fprintf(stderr, "tovrik_bench: %s\n", DisplayProfileProblem());
        return false;
    }
    xDisplay = XDisplayOfWindow();
    return profile.screenWidth == width;
}

// Every benchmark starts from a new game on the board view of its layout.
bool Prepare(benchmark::State& state) {
    if (!UseLayout(static_cast<int>(state.range(0)))) {
        state.SkipWithError("couldn't open the layout");
        return false;
    }
    settings = Settings{MultiPlayer, 0, 1};
    gameState = GameState{};
    NewGame();
    RedrawBoard();
    Presented();
    return true;
}

void PressKey(SDLKey key) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

void BM_RedrawBoard(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        RedrawBoard();
        Presented();
    }
}

void BM_DrawSquare(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        DrawSquare(2, 1);
        Presented();
    }
}

void BM_DrawMarker(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        DrawMarker(2, 1, SelectionMarker);
        Presented();
    }
}

void BM_ShowStatus(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        ShowStatus("This unit belongs to your enemy!");
        Presented();
    }
}

// A key press waiting in SDL's queue, read by the turn step, the old cursor square redrawn
// and the frame drawn on the new one: two presents.
void BM_CursorCommand(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        PressKey(SDLK_RIGHT);
        WhiteTurnStep();
        Presented();
    }
}

// What the screen in words adds to a cursor command on the desktop: the command noted, and
// its words made and taken.
void BM_DescribeCursorCommand(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    DescribeBoardShown();
    TakeWords();
    for (auto _ : state) {
        DescribeCommand(CursorRight);
        MoveCursor(CursorRight);
        benchmark::DoNotOptimize(TakeWords());
    }
}

// What the page adds to that: the board table made at every wait for a key.
void BM_DescribeBoardTable(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    DescribeBoardShown();
    TakeWords();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BoardTable());
    }
}

// Choosing the White man under the cursor again and again: the previous choice's square
// redrawn, the marker drawn and "Choosed unit!" shown.
void BM_ChooseCommand(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    gameState.cursorColumn = 2;
    gameState.cursorRow = 3;
    for (auto _ : state) {
        PressKey(SDLK_SPACE);
        WhiteTurnStep();
        Presented();
    }
}

// A White man steps from (2, 3) to (1, 4): "Move unit!", both squares, the cursor frame and
// "Moved Unit!". The position is set back, untimed, before each move.
void BM_MoveCommand(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        NewGame();
        gameState.selectedColumn = 2;
        gameState.selectedRow = 3;
        gameState.cursorColumn = 1;
        gameState.cursorRow = 4;
        state.ResumeTiming();
        PressKey(SDLK_RETURN);
        WhiteTurnStep();
        Presented();
    }
    if (gameState.board[1][4] != WhiteMan) {
        state.SkipWithError("the man did not move");
    }
}

void BM_SaveGame(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        if (SaveGame() != SavedGameOk) {
            state.SkipWithError("the game was not saved");
            break;
        }
    }
}

void BM_LoadGame(benchmark::State& state) {
    if (!Prepare(state) || SaveGame() != SavedGameOk) {
        state.SkipWithError("no saved game to load");
        return;
    }
    for (auto _ : state) {
        if (LoadGame() != SavedGameOk) {
            state.SkipWithError("the game was not loaded");
            break;
        }
    }
}

// One present of the whole window, which the others are measured against, and one present
// of a single square drawn since the last present, as the game makes it.
void BM_PresentScreen(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        SDL_Flip(screen);
        Presented();
    }
}

void BM_PresentSquare(benchmark::State& state) {
    if (!Prepare(state)) {
        return;
    }
    for (auto _ : state) {
        NoteDrawnArea(profile.boardLeft, profile.boardTop, profile.squareSize, profile.squareSize);
        PresentScreen();
        Presented();
    }
}

void BothLayouts(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgName("layout")->Arg(320)->Arg(800)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RedrawBoard)->Apply(BothLayouts);
BENCHMARK(BM_DrawSquare)->Apply(BothLayouts);
BENCHMARK(BM_DrawMarker)->Apply(BothLayouts);
BENCHMARK(BM_ShowStatus)->Apply(BothLayouts);
BENCHMARK(BM_CursorCommand)->Apply(BothLayouts);
BENCHMARK(BM_DescribeCursorCommand)->Apply(BothLayouts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DescribeBoardTable)->Apply(BothLayouts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChooseCommand)->Apply(BothLayouts);
BENCHMARK(BM_MoveCommand)->Apply(BothLayouts);
BENCHMARK(BM_SaveGame)->Apply(BothLayouts);
BENCHMARK(BM_LoadGame)->Apply(BothLayouts);
BENCHMARK(BM_PresentScreen)->Apply(BothLayouts);
BENCHMARK(BM_PresentSquare)->Apply(BothLayouts);

// A fresh start directory with the build's pictures; the saved game lands there too.
bool MakeStartDirectory() {
    std::error_code error;
    start = fs::temp_directory_path() / ("tovrik-bench-" + std::to_string(getpid()));
    fs::remove_all(start, error);
    fs::create_directories(start, error);
    fs::copy(TOVRIK_PICTURES, start / "img", fs::copy_options::recursive, error);
    if (error || chdir(start.c_str()) != 0) {
        std::fprintf(stderr, "tovrik_bench: couldn't make a start directory from %s: %s\n",
                     TOVRIK_PICTURES, error.message().c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if ((driver == nullptr || driver[0] == '\0') && std::getenv("DISPLAY") == nullptr) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    UseVideoDefaults();
    if (!MakeStartDirectory()) {
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "tovrik_bench: couldn't start SDL: %s\n", SDL_GetError());
        return 1;
    }
    char name[64] = "";
    SDL_VideoDriverName(name, sizeof name);
    std::fprintf(stderr, "tovrik_bench: video driver %s, SDL_RENDER_DRIVER=%s\n", name,
                 std::getenv("SDL_RENDER_DRIVER") ? std::getenv("SDL_RENDER_DRIVER") : "(unset)");

    // The game's progress lines ("OK!" after saving and loading) go to /dev/null; the
    // benchmark's table goes to the original standard output.
    std::fflush(stdout);
    const int table = dup(STDOUT_FILENO);
    std::ofstream tableStream("/proc/self/fd/" + std::to_string(table), std::ios::app);
    if (table < 0 || !tableStream || std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::fprintf(stderr, "tovrik_bench: couldn't set standard output aside\n");
        return 1;
    }
    benchmark::ConsoleReporter reporter(isatty(table) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                      : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&tableStream);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (font != nullptr) {
        TTF_CloseFont(font);
        font = nullptr;
    }
    TTF_Quit();
    SDL_Quit();
    std::error_code ignored;
    fs::remove_all(start, ignored);
    return 0;
}
