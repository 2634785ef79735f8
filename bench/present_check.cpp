// Checks in a real window that every moment the board view presents reaches the screen at
// once: after each present the window's pixels, read back from the X server, must equal the
// game's screen surface. It also counts the presents of each drawing operation, which must
// stay what the game has always shown (67 for a full redraw, one per square or marker, two
// per message).
//
// The game's calls to SDL_Flip, SDL_UpdateRect and SDL_UpdateRects land in this program's
// versions below, which call SDL's own and then compare. Under a driver without a window
// (dummy) only the counts are checked. Exit status 0 when everything holds.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <X11/Xutil.h>

#include "app/display_profile.h"
#include "app/settings.h"
#include "app/startup.h"
#include "rules/board.h"
#include "rules/turn_controller.h"
#include "view/board_view.h"

namespace fs = std::filesystem;

namespace {

int presents = 0;
int shownAtOnce = 0;
int nesting = 0;
Display* xDisplay = nullptr;
Window xWindow = 0;

// A window that cannot be read back counts as not showing the screen.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

// Whether the window shows what the screen surface holds (within the loss of 16-bit colour).
bool WindowShowsScreen() {
    XSync(xDisplay, False);
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    XImage* image = XGetImage(xDisplay, xWindow, 0, 0, screen->w, screen->h, AllPlanes, ZPixmap);
    XSync(xDisplay, False);
    XSetErrorHandler(previous);
    if (image == nullptr) {
        return false;
    }
    bool same = true;
    SDL_LockSurface(screen);
    for (int y = 0; y < screen->h && same; ++y) {
        const Uint16* row = reinterpret_cast<const Uint16*>(
            static_cast<const Uint8*>(screen->pixels) + y * screen->pitch);
        for (int x = 0; x < screen->w; ++x) {
            Uint8 r, g, b;
            SDL_GetRGB(row[x], screen->format, &r, &g, &b);
            const unsigned long shown = XGetPixel(image, x, y);
            const int sr = (shown >> 16) & 0xff, sg = (shown >> 8) & 0xff, sb = shown & 0xff;
            if (std::abs(sr - r) > 8 || std::abs(sg - g) > 8 || std::abs(sb - b) > 8) {
                same = false;
                break;
            }
        }
    }
    SDL_UnlockSurface(screen);
    XDestroyImage(image);
    return same;
}

void Presented() {
    ++presents;
    if (xDisplay == nullptr || WindowShowsScreen()) {
        ++shownAtOnce;
    }
}

template <typename Function> Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

// SDL may implement one of these with another; only the outermost call is a present.
extern "C" int SDL_Flip(SDL_Surface* surface) {
    static auto real = Real<int (*)(SDL_Surface*)>("SDL_Flip");
    ++nesting;
    const int result = real(surface);
    if (--nesting == 0) {
        Presented();
    }
    return result;
}

extern "C" void SDL_UpdateRect(SDL_Surface* surface, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
    static auto real =
        Real<void (*)(SDL_Surface*, Sint32, Sint32, Uint32, Uint32)>("SDL_UpdateRect");
    ++nesting;
    real(surface, x, y, w, h);
    if (--nesting == 0) {
        Presented();
    }
}

extern "C" void SDL_UpdateRects(SDL_Surface* surface, int count, SDL_Rect* rects) {
    static auto real = Real<void (*)(SDL_Surface*, int, SDL_Rect*)>("SDL_UpdateRects");
    ++nesting;
    real(surface, count, rects);
    if (--nesting == 0) {
        Presented();
    }
}

namespace {

int failures = 0;

void PressKey(SDLKey key) {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// Runs one operation and reports its presents.
template <typename Operation> void Check(const char* name, int expected, Operation operation) {
    presents = 0;
    shownAtOnce = 0;
    operation();
    const bool ok = presents == expected && shownAtOnce == presents;
    std::fprintf(stderr, "%-3dx%-3d %-16s %2d presents (expected %2d), %2d on screen at once%s\n",
                 profile.screenWidth, profile.screenHeight, name, presents, expected, shownAtOnce,
                 ok ? "" : "  <-- FAILED");
    failures += ok ? 0 : 1;
}

// Takes in what the window system still has to say about the window that was just opened,
// moved or given its size (requests to be shown again, a change of size, focus) before any
// operation is counted: a keyboard reader answers a request to be shown again with a present
// of its own, which would be counted as one of the command it reads.
void SettleWindow() {
    if (xDisplay != nullptr) {
        XSync(xDisplay, False);
    }
    Uint32 quietSince = SDL_GetTicks();
    while (SDL_GetTicks() - quietSince < 300) {
        SDL_Event event;
        if (SDL_PollEvent(&event)) {
            quietSince = SDL_GetTicks();
        } else {
            SDL_Delay(10);
        }
    }
}

void CheckLayout() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11) {
        xDisplay = info.info.x11.display;
        xWindow = info.info.x11.window;
        // The window keeps its corner when the layout grows; a window reaching past the edge
        // of the display could not be read back whole.
        XMoveWindow(xDisplay, xWindow, 0, 0);
        XSync(xDisplay, False);
    }
    SettleWindow();
    settings = Settings{MultiPlayer, 0, 1};
    gameState = GameState{};
    NewGame();
    Check("RedrawBoard", 67, [] { RedrawBoard(); });
    Check("DrawSquare", 1, [] { DrawSquare(2, 1); });
    Check("DrawMarker", 1, [] { DrawMarker(2, 1, SelectionMarker); });
    Check("ShowStatus", 2, [] { ShowStatus("This unit belongs to your enemy!"); });
    Check("cursor command", 2, [] {
        PressKey(SDLK_RIGHT);
        WhiteTurnStep();
    });
    gameState.cursorColumn = 2;
    gameState.cursorRow = 3;
    Check("choose command", 3, [] {
        PressKey(SDLK_SPACE);
        WhiteTurnStep();
    });
    gameState.cursorColumn = 1;
    gameState.cursorRow = 4;
    Check("move command", 7, [] {
        PressKey(SDLK_RETURN);
        WhiteTurnStep();
    });
}

} // namespace

int main() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if ((driver == nullptr || driver[0] == '\0') && std::getenv("DISPLAY") == nullptr) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
    }
    UseVideoDefaults();
    const fs::path start = fs::temp_directory_path() / ("tovrik-check-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(start, error);
    fs::copy(TOVRIK_PICTURES, start / "img", fs::copy_options::recursive, error);
    if (error || chdir(start.c_str()) != 0) {
        std::fprintf(stderr, "present_check: couldn't make a start directory\n");
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "present_check: couldn't start SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::fflush(stdout);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    for (int layout = 0; layout < 2; ++layout) {
        if ((layout == 1 && chdir(start.c_str()) != 0) || ApplyDisplayProfile() != 1) {
            std::fprintf(stderr, "present_check: %s\n", DisplayProfileProblem());
            return 1;
        }
        CheckLayout();
    }
    TTF_Quit();
    SDL_Quit();
    fs::remove_all(start, error);
    std::fprintf(stderr, "%s\n",
                 failures == 0 ? "every present reached the screen at once"
                               : "some presents did not reach the screen");
    return failures == 0 ? 0 : 1;
}
